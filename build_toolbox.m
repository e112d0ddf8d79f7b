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
% The instruction sets this architecture's builds carry. A plug-in's
% <name>_kernels.cpp files are compiled once per set, each with the set's
% flags and MEX_SIMD_ISA_<SET> defined, and linked with its other sources.
arch = computer();
if ~isempty(regexp(arch, '^(x86_64|i[3-6]86|glnxa64|win64|win32|maci64|PCWIN)', 'once'))
  sets = {'avx512', 'avx2', 'sse2', 'scalar'};
elseif ~isempty(regexp(arch, '^(aarch64|arm64|maca64)', 'once'))
  sets = {'neon', 'scalar'};
else
  sets = {'scalar'};
end
set_flags = struct('avx512', '-mavx512f -mavx512dq -mavx512bw -mavx512vl -mavx2 -mfma', ...
                   'avx2', '-mavx2 -mfma', 'sse2', '', 'neon', '', 'scalar', '');
base_flags = '-O2 -std=c++17 -ffp-contract=off -fno-fast-math';
work = tempname();
mkdir(work);
cleanup = onCleanup(@() confirm_and_remove(work));
for i = 1:numel(names)
  name = names{i};
  files = dir(fullfile(root, name, '*.cpp'));
  sources = cellfun(@(f) fullfile(root, name, f), {files.name}, 'UniformOutput', false);
  is_kernel = ~cellfun(@isempty, regexp(sources, '_kernels\.cpp$', 'once'));
  kernels = sources(is_kernel);
  sources = sources(~is_kernel);
  defines = {};
  if isunix() && ~ismac()
    defines = {'-DZONEFUSE_DIAGNOSTICS'};  % only zonefuse reads it
  end
  fprintf('building %s\n', name);
  objects = {};
  for k = 1:numel(kernels)
    for s = 1:numel(sets)
      set_name = sets{s};
      define = ['-DMEX_SIMD_ISA_' upper(set_name) '=1'];
      flags = [base_flags ' ' set_flags.(set_name)];
      [~, stem] = fileparts(kernels{k});
      folder = fullfile(work, set_name);
      if ~exist(folder, 'dir')
        mkdir(folder);
      end
      if is_octave
        object = fullfile(folder, [stem '.o']);
        setenv('CXXFLAGS', flags);
        [out, status] = mkoctfile('-c', include, ['-I' fullfile(root, name)], ...
                                  '-DMEXAPI_USE_OCTAVE', define, kernels{k}, '-o', object);
        if status ~= 0
          error('build_toolbox:failed', 'mkoctfile failed for %s (%s)', kernels{k}, set_name);
        end
      else
        mex('-c', '-compatibleArrayDims', '-outdir', folder, include, define, ...
            ['CXXFLAGS=$CXXFLAGS ' flags], kernels{k});
        found = dir(fullfile(folder, [stem '.o*']));
        object = fullfile(folder, found(1).name);
      end
      objects{end + 1} = object;
    end
  end
  if is_octave
    setenv('CXXFLAGS', base_flags);
    args = [{'--mex', include, '-DMEXAPI_USE_OCTAVE'}, defines, sources, objects, ...
            {'-o', fullfile(outdir, [name '.mex'])}];
    [out, status] = mkoctfile(args{:});
    if status ~= 0
      error('build_toolbox:failed', 'mkoctfile failed for %s', name);
    end
  else
    args = [{'-compatibleArrayDims', '-outdir', outdir, include, ...
             ['CXXFLAGS=$CXXFLAGS ' base_flags]}, defines, sources, objects];
    mex(args{:});
  end
end
fprintf('done: the functions are in %s\n', outdir);
end

function confirm_and_remove(folder)
  if exist(folder, 'dir')
    if exist('confirm_recursive_rmdir')  % Octave asks before removing a tree
      confirm_recursive_rmdir(false);
    end
    rmdir(folder, 's');
  end
end
