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
%   script asks for (-ffp-contract=off). A source named <name>_kernels.cpp is
%   compiled once per instruction set of the machine's architecture, each
%   time with that set's flags, and the plug-in links them all.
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
cxxflags = '-std=c++17 -ffp-contract=off -fno-fast-math';
for i = 1:numel(names)
  name = names{i};
  files = dir(fullfile(root, name, '*.cpp'));
  is_kernel = ~cellfun(@isempty, regexp({files.name}, '_kernels\.cpp$', 'once'));
  sources = cellfun(@(f) fullfile(root, name, f), {files(~is_kernel).name}, 'UniformOutput', false);
  kernels = cellfun(@(f) fullfile(root, name, f), {files(is_kernel).name}, 'UniformOutput', false);
  defines = {};
  if isunix() && ~ismac()
    defines = {'-DZONEFUSE_DIAGNOSTICS'};  % only zonefuse reads it
  end
  fprintf('building %s\n', name);
  work = tempname();
  mkdir(work);
  objects = compile_kernels(kernels, work, {include, ['-I' fullfile(root, name)]}, ...
                            cxxflags, is_octave);
  if is_octave
    setenv('CXXFLAGS', ['-O2 ' cxxflags]);
    args = [{'--mex', include, '-DMEXAPI_USE_OCTAVE'}, defines, sources, objects, ...
            {'-o', fullfile(outdir, [name '.mex'])}];
    [out, status] = mkoctfile(args{:});
    if status ~= 0
      error('build_toolbox:failed', 'mkoctfile failed for %s', name);
    end
  else
    args = [{'-compatibleArrayDims', '-outdir', outdir, include, ...
             ['CXXFLAGS=$CXXFLAGS ' cxxflags]}, defines, sources, objects];
    mex(args{:});
  end
  if is_octave
    confirm = confirm_recursive_rmdir(false);
    rmdir(work, 's');
    confirm_recursive_rmdir(confirm);
  else
    rmdir(work, 's');
  end
end
fprintf('done: the functions are in %s\n', outdir);
end

% Compiles each kernel source once per instruction set of this architecture
% into WORK, through a unit that defines MEX_SIMD_ISA_<SET> and includes it;
% returns the object files.
function objects = compile_kernels(kernels, work, includes, cxxflags, is_octave)
objects = {};
if isempty(kernels)
  return;
end
if is_octave
  arch = computer();
else
  arch = computer('arch');
end
if ~isempty(regexp(arch, '^(x86_64|i[3-6]86)|^(glnxa64|win64|win32|maci64)$', 'once'))
  sets = {'avx512', '-mavx512f -mavx512dq -mavx512bw -mavx512vl -mavx2 -mfma'; ...
          'avx2', '-mavx2 -mfma'; 'sse2', ''; 'scalar', ''};
elseif ~isempty(regexp(arch, '^(aarch64|arm64)|^maca64$', 'once'))
  sets = {'neon', ''; 'scalar', ''};
else
  sets = {'scalar', ''};
end
for k = 1:numel(kernels)
  [~, stem] = fileparts(kernels{k});
  for s = 1:size(sets, 1)
    unit = fullfile(work, sprintf('%s.%s.cpp', stem, sets{s, 1}));
    fid = fopen(unit, 'w');
    fprintf(fid, '#define MEX_SIMD_ISA_%s 1\n#include "%s"\n', upper(sets{s, 1}), ...
            strrep(kernels{k}, '\', '/'));
    fclose(fid);
    flags = strtrim([cxxflags ' ' sets{s, 2}]);
    if is_octave
      object = [unit(1:end - 4) '.o'];
      setenv('CXXFLAGS', ['-O2 ' flags]);
      [out, status] = mkoctfile('-c', includes{:}, unit, '-o', object);
      if status ~= 0
        error('build_toolbox:failed', 'mkoctfile failed for %s', unit);
      end
    else
      mex('-c', '-outdir', work, includes{:}, ['CXXFLAGS=$CXXFLAGS ' flags], unit);
      found = dir([unit(1:end - 4) '.o*']);
      object = fullfile(work, found(1).name);
    end
    objects{end + 1} = object;
  end
end
end
