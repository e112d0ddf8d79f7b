function build_toolbox(outdir)
% BUILD_TOOLBOX  Compile the five MEX functions from source.
%   BUILD_TOOLBOX compiles zonefuse, centroidpass, zudir, lutwarp and valspan
%   into the folder 'mex' beside this file, with MATLAB's mex (32-bit array
%   dimensions, -compatibleArrayDims) or with Octave's mkoctfile --mex.
%   BUILD_TOOLBOX(OUTDIR) puts them in OUTDIR instead. Add that folder to the
%   path afterwards, e.g. addpath(fullfile(pwd, 'mex')).
%
%   It builds on every architecture MATLAB and Octave run on. A function's
%   kernels (<name>/<name>_kernels.cpp) are compiled once per instruction
%   set of this computer's architecture, each with that set's flags: AVX-512,
%   AVX2, SSE2 and plain C++ on x86; NEON and plain C++ on ARM (Apple
%   silicon, Linux aarch64); plain C++ elsewhere. Each call runs the widest
%   one the processor offers. The function's other sources are compiled
%   once, then everything is linked.
%
%   Compilers: GCC or Clang (Xcode's clang on macOS, MinGW-w64 on Windows).
%   Results are only guaranteed bit-for-bit when floating-point contraction
%   is off, which this script asks for (-ffp-contract=off). On Windows it
%   also has the assembler turn aligned vector moves into unaligned ones
%   (-Wa,-muse-unaligned-vector-move, GNU binutils 2.38 or later): GCC for
%   64-bit Windows may spill AVX registers with aligned moves to a stack the
%   ABI aligns to 16 bytes only.
root = fileparts(mfilename('fullpath'));
if nargin < 1
  outdir = fullfile(root, 'mex');
end
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
names = {'zonefuse', 'centroidpass', 'zudir', 'lutwarp', 'valspan'};
is_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
[sets, flags] = target(is_octave);
objroot = tempname();
mkdir(objroot);
cleanup = onCleanup(@() remove_folder(objroot));
if ispc()
  check_assembler(is_octave, flags, objroot);
end
fprintf('instruction sets: %s\n', strjoin(cellfun(@(s) s{1}, sets, 'UniformOutput', false), ', '));
for i = 1:numel(names)
  name = names{i};
  folder = fullfile(root, name);
  files = dir(fullfile(folder, '*.cpp'));
  files = {files.name};
  kernels = ~cellfun(@isempty, regexp(files, '_kernels\.cpp$', 'once'));
  defines = {['-I' fullfile(root, 'host', 'include')], ['-I' folder]};
  if isunix() && ~ismac()
    defines{end + 1} = '-DZONEFUSE_DIAGNOSTICS';  % only zonefuse reads it
  end
  fprintf('building %s\n', name);
  objects = {};
  for f = files(~kernels)
    objects{end + 1} = compile(is_octave, fullfile(folder, f{1}), fullfile(objroot, name), ...
                               flags, defines);  %#ok<AGROW>
  end
  for f = files(kernels)
    for s = 1:numel(sets)
      set_name = sets{s}{1};
      objects{end + 1} = compile(is_octave, fullfile(folder, f{1}), ...
                                 fullfile(objroot, name, set_name), [flags ' ' sets{s}{2}], ...
                                 [defines, {['-DMEX_SIMD_ISA_' upper(set_name)]}]);  %#ok<AGROW>
    end
  end
  link(is_octave, objects, outdir, name, root);
end
fprintf('done: the functions are in %s\n', outdir);
end

function [sets, flags] = target(is_octave)
% The instruction sets of this architecture, widest first, with the flags of
% each, and the flags of every source (as cmake/CompileFlags.cmake sets them).
if is_octave
  arch = computer();  % e.g. x86_64-pc-linux-gnu, aarch64-unknown-linux-gnu
else
  arch = computer('arch');  % glnxa64, maci64, maca64, win64
end
flags = '-O2 -std=c++17 -ffp-contract=off -fno-fast-math';
if ~isempty(regexp(arch, '^(x86_64|amd64|i[3-6]86)|^(glnxa64|maci64|win64|win32|glnx86)$', 'once'))
  sets = {{'avx512', '-mavx512f -mavx512dq -mavx512bw -mavx512vl -mavx2 -mfma'}, ...
          {'avx2', '-mavx2 -mfma'}, {'sse2', ''}, {'scalar', ''}};
  bits32 = ~isempty(regexp(arch, '^i[3-6]86|^(win32|glnx86)$', 'once'));
  if bits32
    flags = [flags ' -msse2 -mfpmath=sse'];
  end
  if ispc()
    flags = [flags ' -Wa,-muse-unaligned-vector-move'];
    if bits32
      flags = [flags ' -mincoming-stack-boundary=2'];
    end
  end
elseif ~isempty(regexp(arch, '^(aarch64|arm64)|^maca64$', 'once'))
  sets = {{'neon', ''}, {'scalar', ''}};
else
  sets = {{'scalar', ''}};
end
if ~ispc()
  % Only mexFunction is exported: two builds loaded at once cannot mix.
  flags = [flags ' -fvisibility=hidden -fvisibility-inlines-hidden'];
end
end

function object = compile(is_octave, source, objdir, flags, defines)
if ~exist(objdir, 'dir')
  mkdir(objdir);
end
[~, stem] = fileparts(source);
if is_octave
  object = fullfile(objdir, [stem '.o']);
  old = getenv('CXXFLAGS');
  setenv('CXXFLAGS', flags);
  [out, status] = mkoctfile('--mex', '-c', '-DMEXAPI_USE_OCTAVE', defines{:}, source, '-o', object);
  setenv('CXXFLAGS', old);
  if status ~= 0
    error('build_toolbox:failed', 'mkoctfile failed for %s:\n%s', source, out);
  end
else
  mex('-c', '-compatibleArrayDims', '-outdir', objdir, ['CXXFLAGS=$CXXFLAGS ' flags], ...
      defines{:}, source);
  found = dir(fullfile(objdir, [stem '.o*']));
  object = fullfile(objdir, found(1).name);
end
end

function link(is_octave, objects, outdir, name, root)
ldflags = {};
if isunix() && ~ismac()
  ldflags = {['-Wl,--version-script=' fullfile(root, 'cmake', 'mexfunction.map')]};
end
if is_octave
  [out, status] = mkoctfile('--mex', ldflags{:}, objects{:}, '-o', fullfile(outdir, [name '.mex']));
  if status ~= 0
    error('build_toolbox:failed', 'mkoctfile failed to link %s:\n%s', name, out);
  end
else
  % MATLAB's mex gives the file its own export list.
  mex('-compatibleArrayDims', '-outdir', outdir, '-output', name, objects{:});
end
end

function check_assembler(is_octave, flags, objroot)
% Fails early, and says why, where the assembler lacks the option.
probe = fullfile(objroot, 'probe.cpp');
fid = fopen(probe, 'w');
fprintf(fid, 'int build_toolbox_probe(int x) { return x + 1; }\n');
fclose(fid);
try
  compile(is_octave, probe, fullfile(objroot, 'probe'), flags, {});
catch err
  error('build_toolbox:assembler', ['This compiler''s assembler does not take ' ...
        '-Wa,-muse-unaligned-vector-move (GNU binutils 2.38 or later). Without it GCC ' ...
        'for Windows may spill AVX registers with aligned moves to a stack aligned to ' ...
        '16 bytes only, and the functions would crash at random. Install a newer ' ...
        'MinGW-w64 (e.g. from MSYS2).\n%s'], err.message);
end
end

function remove_folder(folder)
if exist(folder, 'dir')
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    confirm_recursive_rmdir(false, 'local');
  end
  rmdir(folder, 's');
end
end
