-- Opens a model in headless Neovim with its built-in LSP client on tarnwick-lint server and writes the
-- diagnostics it gets, one JSON object a line, to $TARNWICK_OUT; then quits.
local binary = os.getenv("TARNWICK_LINT_BINARY")
local model = os.getenv("TARNWICK_MODEL")
local out = os.getenv("TARNWICK_OUT")

local client_id = vim.lsp.start_client({
  name = "tarnwick-lint",
  cmd = { binary, "server" },
  root_dir = vim.fn.fnamemodify(model, ":h"),
})
vim.cmd("edit " .. vim.fn.fnameescape(model))
vim.lsp.buf_attach_client(0, client_id)

local ok = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
local lines = {}
if ok then
  local diagnostics = vim.diagnostic.get(0)
  table.sort(diagnostics, function(a, b)
    if a.lnum ~= b.lnum then return a.lnum < b.lnum end
    return a.col < b.col
  end)
  for _, d in ipairs(diagnostics) do
    table.insert(lines, vim.fn.json_encode({ line = d.lnum + 1, column = d.col + 1, rule = d.code,
                                              severity = d.severity, source = d.source, message = d.message }))
  end
end
vim.fn.writefile(lines, out)
vim.lsp.stop_client(client_id)
vim.wait(2000, function() return vim.lsp.get_client_by_id(client_id) == nil end, 50)
vim.cmd("qa!")
