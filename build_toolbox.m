function build_toolbox(outdir)
% BUILD_TOOLBOX  Compile the five MEX functions from source.
%   BUILD_TOOLBOX compiles zonefuse, centroidpass, zudir, lutwarp and valspan
%   into the folder 'mex' beside this file, with MATLAB's mex (32-bit array
%   dimensions, -compatibleArrayDims) or with Octave's mkoctfile --mex.
%   BUILD_TOOLBOX(OUTDIR) puts them in OUTDIR instead. Add that folder to the
%   path afterwards, e.g. addpath(fullfile(pwd, 'mex')).
%
%   Compilers: GCC or Clang (MinGW-w64 on Windows). Results are only
%   guaranteed bit-for-bit when floating-point contraction is off, which this
%   script asks for (-ffp-contract=off).
root = fileparts(mfilename('fullpath'));
if nargin < 1
  outdir = fullfile(root, 'mex');
end
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
names = {'zonefuse', 'centroidpass', 'zudir', 'lutwarp', 'valspan'};
include = ['-I' fullfile(root, 'host', 'include')];
is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
for i = 1:numel(names)
  name = names{i};
  files = dir(fullfile(root, name, '*.cpp'));
  sources = cellfun(@(f) fullfile(root, name, f), {files.name}, 'UniformOutput', false);
  defines = {};
  if isunix() && ~ismac()
    defines = {'-DZONEFUSE_DIAGNOSTICS'};  % only zonefuse reads it
  end
  fprintf('building %s\n', name);
  if is_octave
    setenv('CXXFLAGS', '-O2 -std=c++17 -ffp-contract=off -fno-fast-math');
    args = [{'--mex', include, '-DMEXAPI_USE_OCTAVE'}, defines, sources, ...
            {'-o', fullfile(outdir, [name '.mex'])}];
    [out, status] = mkoctfile(args{:});
    if status ~= 0
      error('build_toolbox:failed', 'mkoctfile failed for %s', name);
    end
  else
    args = [{'-compatibleArrayDims', '-outdir', outdir, include, ...
             'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-fast-math'}, ...
            defines, sources];
    mex(args{:});
  end
end
fprintf('done: the functions are in %s\n', outdir);
end
