function pkg_test(archive, root)
  % PKG_TEST  Installs the package archive into a private tree under ROOT,
  % loads it, calls each function, and uninstalls it. Errors on any failure.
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
  pkg('unload', 'mextoolbox');
  pkg('uninstall', '-local', 'mextoolbox');
  installed = pkg('list');
  names = cellfun(@(p) p.name, installed, 'UniformOutput', false);
  assert(~any(strcmp(names, 'mextoolbox')), 'mextoolbox is still installed');
  assert(isempty(which('valspan')), 'valspan is still on the path');
  printf('package installed, used and removed\n');
end
