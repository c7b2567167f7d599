(function () {
  "use strict";
  var form = document.getElementById("filters");
  if (!form) return;
  var items = Array.prototype.slice.call(document.querySelectorAll("li.finding, li.more"));
  var files = Array.prototype.slice.call(document.querySelectorAll("section.file"));
  var shown = document.getElementById("shown");
  function apply() {
    var severities = {};
    Array.prototype.forEach.call(form.querySelectorAll("input[name=severity]"), function (box) {
      severities[box.value] = box.checked;
    });
    var rule = form.elements.rule.value;
    var file = form.elements.file.value;
    var count = 0;
    items.forEach(function (item) {
      var visible = severities[item.getAttribute("data-severity")] !== false &&
        (rule === "" || item.getAttribute("data-rule") === rule);
      item.hidden = !visible;
    });
    files.forEach(function (section) {
      var wanted = file === "" || section.getAttribute("data-file") === file;
      var visible = wanted ? section.querySelectorAll("li.finding:not([hidden])").length : 0;
      section.hidden = visible === 0;
      count += visible;
    });
    shown.textContent = count + (count === 1 ? " finding shown" : " findings shown");
  }
  function fold(open) {
    files.forEach(function (section) {
      var details = section.querySelector("details");
      if (details) details.open = open;
    });
  }
  form.addEventListener("change", apply);
  document.getElementById("fold").addEventListener("click", function () { fold(false); });
  document.getElementById("unfold").addEventListener("click", function () { fold(true); });
  window.addEventListener("beforeprint", function () { fold(true); });
  form.hidden = false;
  apply();
})();
