function failed = run_cases(varargin)
  % RUN_CASES  Runs the shared JSON case tables on the plug-ins in the path.
  %   failed = run_cases(file1, file2, ...) prints one line per failure and a
  %   closing "N passed, N failed" line, and returns the failure count.
  passed = 0;
  failed = 0;
  for f = 1:numel(varargin)
    table = jsondecode(fileread(varargin{f}));
    cases = table.cases;
    if ~iscell(cases)
      cases = num2cell(cases);
    end
    for c = 1:numel(cases)
      why = run_one(table.plugin, cases{c});
      if isempty(why)
        passed = passed + 1;
      else
        failed = failed + 1;
        printf('FAIL %s: %s: %s\n', table.plugin, cases{c}.name, why);
      end
    end
  end
  printf('%d passed, %d failed\n', passed, failed);
end

function why = run_one(fname, c)
  why = '';
  args = {};
  if isfield(c, 'inputs') && ~isempty(c.inputs)
    ins = c.inputs;
    if ~iscell(ins)
      ins = num2cell(ins);
    end
    args = cellfun(@make_input, ins, 'UniformOutput', false);
  end
  nout = c.nargout;
  outs = cell(1, max(nout, 1));
  message = '';
  % The try sits inside evalc so the lines printed before an error are kept.
  if nout == 0
    % A call with no output asked for leaves its first output in ans.
    text = evalc('try, feval(fname, args{:}); outs{1} = ans; catch err, message = err.message; end');
  else
    text = evalc('try, [outs{1:nout}] = feval(fname, args{:}); catch err, message = err.message; end');
  end
  % Octave runs here on Linux, whose builds print their diagnostic lines.
  want_lines = {};
  if isfield(c, 'diagnostics') && ~isempty(c.diagnostics)
    want_lines = cellstr(c.diagnostics);
  end
  if isfield(c, 'lines') && ~isempty(c.lines)
    want_lines = [want_lines(:); cellstr(c.lines)];
  end
  lines = strsplit(text, "\n");
  if ~isempty(lines) && isempty(lines{end})
    lines(end) = [];
  end
  if ~isequal(lines(:), want_lines(:)) && ~(isempty(lines) && isempty(want_lines))
    why = sprintf('console "%s"', strjoin(lines, '|'));
    return;
  end
  if isfield(c, 'error')
    prefix = [fname ': '];
    if strncmp(message, prefix, numel(prefix))
      message = message(numel(prefix) + 1:end);
    end
    if ~strcmp(message, c.error)
      why = sprintf('error "%s", expected "%s"', message, c.error);
    end
    return;
  end
  if ~isempty(message)
    why = sprintf('unexpected error "%s"', message);
    return;
  end
  expected = c.outputs;
  if ~iscell(expected)
    expected = num2cell(expected);
  end
  for k = 1:numel(expected)
    want_size = reshape(expected{k}.size, 1, []);
    got = outs{k};
    if ~isequal(size(got), want_size)
      why = sprintf('output %d has size %s, expected %s', k, mat2str(size(got)), mat2str(want_size));
      return;
    end
    want = parse_values(field_or(expected{k}, 'data', ''));
    have = double(got(:))';
    for i = 1:numel(want)
      if isnan(want(i))
        same = isnan(have(i));
      else
        same = typecast(have(i), 'uint64') == typecast(want(i), 'uint64');
      end
      if ~same
        why = sprintf('output %d element %d is %.17g, expected %.17g', k, i, have(i), want(i));
        return;
      end
    end
  end
end

function v = field_or(s, name, default)
  if isfield(s, name)
    v = s.(name);
  else
    v = default;
  end
end

function values = parse_values(text)
  text = strtrim(text);
  if isempty(text)
    values = zeros(1, 0);
  else
    values = str2double(strsplit(text, ' '));
  end
end

function x = make_input(desc)
  cls = field_or(desc, 'class', 'double');
  if strcmp(cls, 'char')
    x = desc.text;
    return;
  end
  dims = reshape(desc.size, 1, []);
  values = parse_values(field_or(desc, 'data', ''));
  if isempty(values)
    values = zeros(1, prod(dims));
  end
  x = reshape(values, [dims 1]);
  switch cls
    case 'double'
      if isfield(desc, 'imag')
        x = complex(x, reshape(parse_values(desc.imag), [dims 1]));
      elseif isfield(desc, 'sparse') && desc.sparse
        x = sparse(x);
      end
    case 'single'
      x = single(x);
    case 'int32'
      x = int32(x);
    case 'logical'
      x = logical(x);
    otherwise
      error('unknown class %s', cls);
  end
end
