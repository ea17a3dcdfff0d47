-- Drives Neovim's own language client against plixo-lsp, headless: opens a module of a
-- project, asks for references, the definition, the document symbols and the diagnostics
-- of one member, and writes what the client received as JSON.
--
-- Environment: PLIXO_LSP (the server), PLIXO_ROOT (the project folder), PLIXO_FILE (the
-- module to open), PLIXO_WORD (the member's name; the first line where it is assigned is
-- the cursor's), PLIXO_OUT (the JSON file to write).
--
-- With PLIXO_LOCAL (a local's name) it also asks for the references of that local (the
-- cursor on its Dim line) and, with PLIXO_RENAME_FILE, PLIXO_RENAME_AT (text before the
-- name on its line), PLIXO_RENAME_WORD and PLIXO_NEW_NAME, renames that name through the
-- client (which applies the edit to every file it names) and writes all buffers. With
-- PLIXO_TOKENS and PLIXO_COMPLETE_AFTER, semantic tokens and a completion (see below).

local out = {}
local function finish(failure)
  if failure then out.failure = failure end
  local file = io.open(os.getenv('PLIXO_OUT'), 'w')
  file:write(vim.fn.json_encode(out))
  file:close()
  vim.cmd('qall!')
end

local ok, err = pcall(function()
  local root = os.getenv('PLIXO_ROOT')
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('PLIXO_FILE')))
  local bufnr = vim.api.nvim_get_current_buf()
  local client_id = vim.lsp.start_client({
    cmd = { os.getenv('PLIXO_LSP') },
    root_dir = root,
    name = 'plixo',
    init_options = { codePage = 1252 },
  })
  assert(client_id, 'the client did not start')
  vim.lsp.buf_attach_client(bufnr, client_id)
  local client = vim.lsp.get_client_by_id(client_id)
  assert(vim.wait(20000, function() return client.initialized end, 20), 'the server did not initialise')

  -- The cursor: the first assignment to the word.
  local word = os.getenv('PLIXO_WORD')
  local lines = vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)
  local line, col
  for i, text in ipairs(lines) do
    local at = text:find(word .. ' = ', 1, true)
    if at then
      line, col = i - 1, at - 1
      break
    end
  end
  assert(line, 'no assignment to ' .. word)
  out.cursor = { line = line, character = col }
  local uri = vim.uri_from_bufnr(bufnr)
  out.uri = uri
  local position = { textDocument = { uri = uri }, position = { line = line, character = col } }

  local function request(method, params)
    local response = client.request_sync(method, params, 20000, bufnr)
    assert(response and not response.err, method .. ' failed: ' .. vim.inspect(response))
    return response.result
  end
  out.references = request('textDocument/references',
    vim.tbl_extend('force', position, { context = { includeDeclaration = true } }))
  out.definition = request('textDocument/definition', position)
  out.symbols = request('textDocument/documentSymbol', { textDocument = { uri = uri } })

  local localName = os.getenv('PLIXO_LOCAL')
  if localName and localName ~= '' then
    local at
    for i, text in ipairs(lines) do
      local found = text:find('Dim ' .. localName .. ' ', 1, true)
      if found then
        at = { line = i - 1, character = found + 3 }
        break
      end
    end
    assert(at, 'no Dim of ' .. localName)
    out.localCursor = at
    out.localReferences = request('textDocument/references',
      { textDocument = { uri = uri }, position = at, context = { includeDeclaration = true } })
  end
  -- With PLIXO_TOKENS=1: the file's semantic tokens, decoded with the server's legend.
  if os.getenv('PLIXO_TOKENS') == '1' then
    local legend = client.server_capabilities.semanticTokensProvider.legend
    local data = request('textDocument/semanticTokens/full', { textDocument = { uri = uri } }).data
    out.tokens = {}
    local tokenLine, character = 0, 0
    for i = 1, #data, 5 do
      if data[i] ~= 0 then character = 0 end
      tokenLine = tokenLine + data[i]
      character = character + data[i + 1]
      local modifiers = {}
      for bit = 0, #legend.tokenModifiers - 1 do
        if math.floor(data[i + 4] / 2 ^ bit) % 2 == 1 then table.insert(modifiers, legend.tokenModifiers[bit + 1]) end
      end
      table.insert(out.tokens, { line = tokenLine, character = character, length = data[i + 2],
                                 type = legend.tokenTypes[data[i + 3] + 1], modifiers = modifiers })
    end
  end
  -- With PLIXO_COMPLETE_AFTER (text of a line) and PLIXO_COMPLETE_TEXT: that text typed on a
  -- new line after it, the completion at its end asked for, and the line taken out again.
  local completeAfter = os.getenv('PLIXO_COMPLETE_AFTER')
  if completeAfter and completeAfter ~= '' then
    local text = os.getenv('PLIXO_COMPLETE_TEXT')
    local after
    for i, l in ipairs(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)) do
      if l:find(completeAfter, 1, true) then
        after = i
        break
      end
    end
    assert(after, 'no line with ' .. completeAfter)
    vim.api.nvim_buf_set_lines(bufnr, after, after, false, { text })
    local result = request('textDocument/completion',
      { textDocument = { uri = uri }, position = { line = after, character = #text } })
    out.completion = result.items or result
    vim.api.nvim_buf_set_lines(bufnr, after, after + 1, false, {})
  end
  local renameFile = os.getenv('PLIXO_RENAME_FILE')
  if renameFile and renameFile ~= '' then
    vim.cmd('edit ' .. vim.fn.fnameescape(renameFile))
    local other = vim.api.nvim_get_current_buf()
    vim.lsp.buf_attach_client(other, client_id)
    local before, word = os.getenv('PLIXO_RENAME_AT'), os.getenv('PLIXO_RENAME_WORD')
    local at
    for i, text in ipairs(vim.api.nvim_buf_get_lines(other, 0, -1, false)) do
      local found = text:find(before .. word, 1, true)
      if found then
        at = { line = i - 1, character = found - 1 + #before }
        break
      end
    end
    assert(at, 'no ' .. before .. word .. ' in ' .. renameFile)
    local params = { textDocument = { uri = vim.uri_from_bufnr(other) }, position = at }
    local response = client.request_sync('textDocument/prepareRename', params, 20000, other)
    assert(response and not response.err, 'prepareRename failed: ' .. vim.inspect(response))
    out.prepared = response.result
    params.newName = os.getenv('PLIXO_NEW_NAME')
    response = client.request_sync('textDocument/rename', params, 20000, other)
    assert(response and not response.err and response.result, 'rename failed: ' .. vim.inspect(response))
    vim.lsp.util.apply_workspace_edit(response.result, client.offset_encoding)
    vim.cmd('silent wall')
    out.renamed = #response.result.documentChanges
    vim.cmd('buffer ' .. bufnr)
  end

  assert(vim.wait(20000, function() return #vim.diagnostic.get(bufnr) > 0 end, 20), 'no diagnostics arrived')
  vim.wait(200)
  out.diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do
    table.insert(out.diagnostics, { line = d.lnum, character = d.col, severity = d.severity, message = d.message })
  end
  client.stop()
  vim.wait(2000, function() return client.is_stopped() end, 20)
end)
finish(not ok and tostring(err) or nil)
