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
flags = '-std=c++17 -ffp-contract=off -fno-fast-math';
sets = instruction_sets();
for i = 1:numel(names)
  name = names{i};
  files = dir(fullfile(root, name, '*.cpp'));
  sources = cellfun(@(f) fullfile(root, name, f), {files.name}, 'UniformOutput', false);
  % A kernel source (<name>_kernels.cpp) is compiled once per instruction
  % set, with that set's flags, into objects linked with the rest.
  is_kernel = ~cellfun(@isempty, regexp(sources, '_kernels\.cpp$', 'once'));
  kernels = sources(is_kernel);
  sources = sources(~is_kernel);
  defines = {};
  if isunix() && ~ismac()
    defines = {'-DZONEFUSE_DIAGNOSTICS'};  % only zonefuse reads it
  end
  fprintf('building %s\n', name);
  objects = {};
  work = tempname();
  if ~isempty(kernels)
    mkdir(work);
  end
  for k = 1:numel(kernels)
    [~, stem] = fileparts(kernels{k});
    for s = 1:size(sets, 1)
      unit = fullfile(work, sprintf('%s_%s.cpp', stem, sets{s, 1}));
      fid = fopen(unit, 'w');
      fprintf(fid, '#define MEX_SIMD_ISA_%s 1\n#include "%s"\n', upper(sets{s, 1}), ...
              strrep(kernels{k}, '\', '/'));
      fclose(fid);
      kernel_include = ['-I' fullfile(root, name)];
      if is_octave
        object = fullfile(work, sprintf('%s_%s.o', stem, sets{s, 1}));
        setenv('CXXFLAGS', ['-O2 -fPIC ' flags ' ' sets{s, 2}]);
        [~, status] = mkoctfile('-c', include, kernel_include, '-DMEXAPI_USE_OCTAVE', unit, ...
                                '-o', object);
        if status ~= 0
          error('build_toolbox:failed', 'mkoctfile failed for %s (%s)', name, sets{s, 1});
        end
      else
        mex('-c', '-compatibleArrayDims', '-outdir', work, include, kernel_include, ...
            ['CXXFLAGS=$CXXFLAGS ' flags ' ' sets{s, 2}], unit);
        found = dir(fullfile(work, sprintf('%s_%s.o*', stem, sets{s, 1})));
        object = fullfile(work, found(1).name);
      end
      objects{end + 1} = object;  %#ok<AGROW>
    end
  end
  if is_octave
    setenv('CXXFLAGS', ['-O2 ' flags]);
    args = [{'--mex', include, '-DMEXAPI_USE_OCTAVE'}, defines, sources, objects, ...
            {'-o', fullfile(outdir, [name '.mex'])}];
    [out, status] = mkoctfile(args{:});
    if status ~= 0
      error('build_toolbox:failed', 'mkoctfile failed for %s', name);
    end
  else
    args = [{'-compatibleArrayDims', '-outdir', outdir, include, ...
             ['CXXFLAGS=$CXXFLAGS ' flags]}, defines, sources, objects];
    mex(args{:});
  end
  if ~isempty(kernels)
    rmdir(work, 's');
  end
end
fprintf('done: the functions are in %s\n', outdir);
end

function sets = instruction_sets()
% The instruction sets kernel sources are built for on this machine's
% architecture, with their compiler flags (as cmake/SimdKernels.cmake).
if is_octave_host()
  arch = computer();
else
  arch = computer('arch');
end
if ~isempty(regexp(arch, '(x86_64|i[3-6]86|win64|win32|glnxa64|maci64)', 'once'))
  sets = {'avx512', '-mavx512f -mavx512dq -mavx512bw -mavx512vl -mavx2 -mfma'; ...
          'avx2', '-mavx2 -mfma'; 'sse2', '-msse2'; 'scalar', ''};
elseif ~isempty(regexp(arch, '(aarch64|arm64|maca64)', 'once'))
  sets = {'neon', ''; 'scalar', ''};
else
  sets = {'scalar', ''};
end
end

function yes = is_octave_host()
yes = exist('OCTAVE_VERSION', 'builtin') ~= 0;
end
