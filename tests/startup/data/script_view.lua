-- What a script sees: every table reachable from the globals and from the registry's class
-- metatables (and their metatables), one line per key with the type of its value. A table,
-- function or userdata met again under another path is one line naming its first path, so
-- aliases and replacements show. Loaded with dofile, it adds no global; it returns a function
-- that returns the text.
return function()
  local registry = debug.getregistry()
  local getmetatable = debug.getmetatable
  local lines = {}
  local first = {}
  local queue = {}

  local function keyText(k)
    local t = type(k)
    if t == 'string' then
      if k:match('^[%a_][%w_]*$') then return '.' .. k end
      return '[' .. string.format('%q', k) .. ']'
    elseif t == 'number' or t == 'boolean' then
      return '[' .. tostring(k) .. ']'
    end
    return '[<' .. t .. '>]'
  end

  local function reach(path, v)
    local t = type(v)
    if t ~= 'table' and t ~= 'function' and t ~= 'userdata' then return end
    if first[v] then
      lines[#lines + 1] = path .. ' = ' .. first[v]
      return
    end
    first[v] = path
    if t == 'table' then
      queue[#queue + 1] = v
    elseif t == 'userdata' then
      local mt = getmetatable(v)
      if mt then reach(path .. '<mt>', mt) end
    end
  end

  local function walk(tbl)
    local path = first[tbl]
    local mt = getmetatable(tbl)
    -- Weak tables are caches of objects that scripts made, not what the start-up gave them.
    if mt and type(mt) == 'table' and rawget(mt, '__mode') then
      lines[#lines + 1] = path .. ' (weak)'
      reach(path .. '<mt>', mt)
      return
    end
    local keys = {}
    for k in next, tbl do
      keys[#keys + 1] = k
    end
    local texts = {}
    for i, k in ipairs(keys) do
      texts[i] = keyText(k)
    end
    local order = {}
    for i = 1, #keys do
      order[i] = i
    end
    table.sort(order, function(a, b)
      if texts[a] ~= texts[b] then return texts[a] < texts[b] end
      return a < b
    end)
    for _, i in ipairs(order) do
      local k = keys[i]
      local v = rawget(tbl, k)
      local kt = type(k)
      if kt == 'string' or kt == 'number' or kt == 'boolean' then
        lines[#lines + 1] = path .. texts[i] .. ' ' .. type(v)
        reach(path .. texts[i], v)
      else
        -- Keys that are objects have no stable name: only their kind and value's kind count.
        lines[#lines + 1] = path .. texts[i] .. ' ' .. type(v)
      end
    end
    if mt then reach(path .. '<mt>', mt) end
  end

  local function drain()
    local at = 1
    while queue[at] do
      walk(queue[at])
      at = at + 1
    end
    queue = {}
  end

  first[_G] = '_G'
  queue[1] = _G
  drain()
  local classes = {}
  for k, v in next, registry do
    if type(k) == 'string' and type(v) == 'table' and rawget(registry, v) == k then classes[#classes + 1] = k end
  end
  table.sort(classes)
  for _, name in ipairs(classes) do
    reach('registry[' .. string.format('%q', name) .. ']', rawget(registry, name))
    drain()
  end
  table.sort(lines)
  return table.concat(lines, '\n') .. '\n'
end
