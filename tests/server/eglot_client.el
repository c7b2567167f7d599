;;; eglot_client.el --- opens a model with Eglot on tarnwick-lint server in batch Emacs  -*- lexical-binding: t -*-
;; Writes the Flymake diagnostics Eglot got, one JSON object a line, to $TARNWICK_OUT.
;; Debian's elpa-* packages, which -Q leaves out of the load path.
(dolist (dir (file-expand-wildcards "/usr/share/emacs/site-lisp/elpa/*"))
  (add-to-list 'load-path dir))
(require 'eglot)
(require 'json)
(require 'flymake)

(let* ((binary (getenv "TARNWICK_LINT_BINARY"))
       (model (getenv "TARNWICK_MODEL"))
       (out (getenv "TARNWICK_OUT"))
       (eglot-sync-connect t)
       (deadline (+ (float-time) 20)))
  ;; The model's folder is its project, whatever version control it lies in.
  (add-hook 'project-find-functions (lambda (_dir) (cons 'transient (file-name-directory model))))
  (find-file model)
  (nxml-mode)
  (remove-hook 'flymake-diagnostic-functions #'flymake-proc-legacy-flymake)
  ;; eglot-ensure waits for a command loop that batch mode never runs: connect at once, in a transient project.
  (eglot '(nxml-mode) (project-current) 'eglot-lsp-server (list binary "server") "xml")
  (while (and (< (float-time) deadline) (not (eglot-current-server)))
    (accept-process-output nil 0.05))
  ;; Flymake asks its backends on a timer of the command loop; here it is asked again while waiting.
  (while (and (< (float-time) deadline) (null (flymake-diagnostics)))
    (flymake-start)
    (accept-process-output nil 0.1))
  (let ((rows '()))
    (dolist (d (flymake-diagnostics))
      (let ((beg (flymake-diagnostic-beg d)))
        (save-excursion
          (goto-char beg)
          ;; Characters from the line's start, not display columns, which a tab would widen.
          (push (json-encode `((line . ,(line-number-at-pos))
                               (column . ,(1+ (- beg (line-beginning-position))))
                               (text . ,(flymake-diagnostic-text d))))
                rows))))
    (with-temp-file out
      (dolist (row (sort rows #'string<))
        (insert row "\n"))))
  (ignore-errors (eglot-shutdown (eglot-current-server)))
  (kill-emacs 0))
