function pkg_test(archive, root, varargin)
  % PKG_TEST  Installs the package archive into a private tree under ROOT,
  % loads it, calls each function, runs `pkg test mextoolbox` (the tests in
  % the help texts), and uninstalls it. Errors on any failure.
  %   PKG_TEST(ARCHIVE, ROOT, TABLE, ...) also runs the shared case tables
  %   TABLE, ... on the installed functions (run_cases must be on the path).
  if exist(root, 'dir')
    confirm_recursive_rmdir(false);
    rmdir(root, 's');
  end
  mkdir(root);
  pkg('prefix', fullfile(root, 'share'), fullfile(root, 'lib'));
  pkg('local_list', fullfile(root, 'octave_packages'));
  pkg('install', '-local', '-nodeps', archive);
  pkg('load', 'mextoolbox');
  [lo, hi] = valspan([3 1 2]);
  assert([lo hi], [1 3]);
  [c, ssd] = centroidpass([1 2 9 10], [0 10]);
  assert(c, [1.5 9.5]);
  assert(ssd, 6);
  [n, centres] = zudir([1 2 3 4], -1);
  assert(n, [0 1 1 1 1]);
  assert(centres, [0.5 1.5 2.5 3.5 4.5]);
  assert(lutwarp([0.5 1.5], [0 10 20], 0, 1), [5 15]);
  labels = zonefuse([1 2; 2 3], [0.9; 0.2], 3, [0 1000], [400 400 500]);
  assert(labels, [0 1; 1 1; 2 1]);
  text = help('valspan');
  assert(~isempty(strfind(text, 'Minimum and maximum of a matrix')));
  where = which('valspan');
  assert(~isempty(strfind(where, '.mex')), 'valspan resolves to %s', where);
  names = {'zonefuse', 'centroidpass', 'zudir', 'lutwarp', 'valspan'};
  desc = pkg('describe', 'mextoolbox');
  listed = [desc{1}.provides{:}];
  assert(isempty(setxor([listed.functions], names)), 'the package lists %s', ...
         strjoin([listed.functions], ' '));

  % The tests of the help texts, the way a user runs them. pkg test counts
  % without failing, so its summary is read: no failure, and every function
  % file's tests run and pass.
  here = pwd();
  cd(root);  % where pkg test writes its log
  report = evalc('pkg(''test'', ''mextoolbox'')');
  cd(here);
  printf('%s', report);
  fails = regexp(report, '^\s*FAIL\s+(\d+)\s*$', 'tokens', 'lineanchors');
  assert(numel(fails) == 1 && str2double(fails{1}{1}) == 0, 'pkg test reports failures');
  for i = 1:numel(names)
    counts = regexp(report, ['[/\\]' names{i} '\.m \.* *pass +(\d+)/(\d+)'], 'tokens');
    assert(numel(counts) == 1, 'pkg test ran the tests of %s.m %d times', names{i}, numel(counts));
    ran = str2double(counts{1});
    assert(ran(2) > 0 && ran(1) == ran(2), 'pkg test: %s.m passes %d of %d', names{i}, ran(1), ran(2));
  end

  if ~isempty(varargin)
    assert(run_cases(varargin{:}) == 0, 'the case tables fail on the installed package');
  end

  pkg('unload', 'mextoolbox');
  pkg('uninstall', '-local', 'mextoolbox');
  installed = pkg('list');
  names = cellfun(@(p) p.name, installed, 'UniformOutput', false);
  assert(~any(strcmp(names, 'mextoolbox')), 'mextoolbox is still installed');
  assert(isempty(which('valspan')), 'valspan is still on the path');
  printf('package installed, used, tested and removed\n');
end
