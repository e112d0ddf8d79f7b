function result = main_job(outdir, opts)
% MAIN_JOB  The toolbox at work on a photograph, with pictures.
%   MAIN_JOB runs IMAGE_PIPELINE on demo/data/coffee.png (600 x 400) at a
%   working size of 300 x 200: luminance equalisation (valspan, zudir,
%   lutwarp), k-means superpixels (centroidpass), the region adjacency graph
%   and merging at four scale values (zonefuse). It writes into
%   build/pipeline/coffee:
%     montage.png            every stage below on one sheet, with captions
%     original.png           the photo as processed
%     equalised.png          after the luminance equalisation
%     histograms.png         luminance histograms, before and after
%     superpixels.png        superpixel boundaries over the equalised photo
%     segments_scale_S.png   the segmentation at scale value S, for each S
%   and prints what each stage found and the files it wrote.
%
%   MAIN_JOB(OUTDIR) writes into OUTDIR instead (empty: build/pipeline/ and
%   the photo's name). MAIN_JOB(OUTDIR, OPTS) also takes the fields
%     photo     any image file imread reads: colour, grey, indexed, 8 or 16
%               bits; a clear error when it is missing or unreadable
%     max_side  the longest side of the working size (400; Inf for the
%               photo's own size): the photo shrinks by the smallest whole
%               factor that brings it there, each pixel the mean of a block
%     shrink    that factor itself, instead of max_side
%     crop      [top left height width] in pixels of the photo, before
%               shrinking; empty for the whole photo
%     quiet     true to print nothing
%   and the options of IMAGE_PIPELINE. Unless given, the superpixel count is
%   400, fewer for a small photo (about one per 50 pixels). RESULT is
%   IMAGE_PIPELINE's result with the field files, the names of the files
%   written.
%
%   The plug-ins must be on the path; when they are not, MAIN_JOB adds the
%   folder that holds them: build/release/octave (Octave) or
%   build/release/mex (MATLAB), where the CMake build puts them, or mex/,
%   where build_toolbox puts them.
root = fileparts(fileparts(mfilename('fullpath')));
if nargin < 2
  opts = struct();
end
if ~isfield(opts, 'photo')
  opts.photo = fullfile(root, 'demo', 'data', 'coffee.png');
end
if nargin < 1 || isempty(outdir)
  [~, name] = fileparts(opts.photo);
  outdir = fullfile(root, 'build', 'pipeline', name);
end
if ~isfield(opts, 'crop')
  opts.crop = [];
end
if ~isfield(opts, 'max_side')
  opts.max_side = 400;
end
if ~isfield(opts, 'quiet')
  opts.quiet = false;
end
find_plugins(root);

photo = read_photo(opts.photo);
if ~isempty(opts.crop)
  c = opts.crop;
  photo = photo(c(1):c(1) + c(3) - 1, c(2):c(2) + c(4) - 1, :);
end
if ~isfield(opts, 'shrink')
  opts.shrink = max(1, ceil(max(size(photo, 1), size(photo, 2)) / opts.max_side));
end
rgb = shrink_image(photo, opts.shrink);
if min(size(rgb, 1), size(rgb, 2)) < 8
  error('main_job:photo', '%s: %d x %d pixels at the working size; it needs at least 8 x 8', ...
        opts.photo, size(rgb, 2), size(rgb, 1));
end
if ~isfield(opts, 'superpixels')
  opts.superpixels = max(4, min(400, round(size(rgb, 1) * size(rgb, 2) / 50)));
end
say(opts, 'photo %s: %d x %d, processed at %d x %d\n', opts.photo, ...
    size(photo, 2), size(photo, 1), size(rgb, 2), size(rgb, 1));

r = image_pipeline(rgb, opts);
say(opts, 'contrast: luminance %.2f .. %.2f (valspan), %d bins (zudir), equalised (lutwarp) in %.2f s\n', ...
    r.eq.lo, r.eq.hi, numel(r.eq.counts), r.time_equalise);
settled = 'the assignment settled';
if ~r.km.settled
  settled = 'stopped before the assignment settled';
end
say(opts, 'superpixels: %d k-means iterations (centroidpass), %s; %d clusters split into %d superpixels in %.2f s\n', ...
    r.km.iterations, settled, size(r.km.centres, 2), r.superpixel_count, r.time_superpixels);
say(opts, 'merging: %d adjacent pairs; scale values %s give %s segments (zonefuse) in %.2f s\n', ...
    size(r.pairs, 1), mat2str(r.scales), mat2str(r.segment_counts), r.time_merge);

[montage, panels] = render_montage(r);
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
files = {};
files{end + 1} = write_png(montage, outdir, 'montage.png');
files{end + 1} = write_png(panels.original, outdir, 'original.png');
files{end + 1} = write_png(panels.equalised, outdir, 'equalised.png');
gap = uint8(255 * ones(size(panels.original, 1), 6, 3));
files{end + 1} = write_png([panels.histogram_before, gap, panels.histogram_after], ...
                           outdir, 'histograms.png');
files{end + 1} = write_png(panels.superpixels, outdir, 'superpixels.png');
for s = 1:numel(r.scales)
  files{end + 1} = write_png(panels.segments{s}, outdir, ...
                             sprintf('segments_scale_%g.png', r.scales(s)));  %#ok<AGROW>
end
say(opts, 'wrote:\n');
for f = 1:numel(files)
  say(opts, '  %s\n', files{f});
end
r.files = files;
result = r;
end

function find_plugins(root)
% Puts the plug-ins on the path unless they are there already: from the
% CMake build (build/release/octave for Octave, build/release/mex for
% MATLAB) or from build_toolbox (mex/), whichever holds them.
if exist('OCTAVE_VERSION', 'builtin') ~= 0
  places = {fullfile(root, 'build', 'release', 'octave'), fullfile(root, 'mex')};
else
  places = {fullfile(root, 'mex'), fullfile(root, 'build', 'release', 'mex')};
end
names = {'valspan', 'zudir', 'lutwarp', 'centroidpass', 'zonefuse'};
for p = 1:numel(places)
  if all_found(names)
    return;
  end
  if exist(places{p}, 'dir')
    addpath(places{p});
  end
end
if ~all_found(names)
  error('main_job:plugins', 'the plug-ins are not on the path nor in %s; build the toolbox first', ...
        strjoin(places, ' or '));
end
end

function found = all_found(names)
% exist gives 3 for a MEX file and 2 for a file of that name, but 7 for a
% folder, such as the plug-ins' source folders beside demo/.
found = true;
for k = 1:numel(names)
  found = found && any(exist(names{k}) == [2 3]);  %#ok<EXIST>
end
end

function rgb = read_photo(file)
% The photo as an H x W x 3 array of doubles in 0..255, whatever imread
% gives for it: colour or grey, indexed, integers of any width, logical,
% or floating point in 0..1.
if ~exist(file, 'file')
  error('main_job:photo', 'no such file: %s', file);
end
% The image libraries warn about details of many a file (an odd colour
% profile, say) that do not matter here.
state = warning();
warning('off', 'all');
try
  [img, map] = imread(file);
catch err
  warning(state);
  error('main_job:photo', 'cannot read %s as an image: %s', file, err.message);
end
warning(state);
if ~isempty(map)
  rgb = 255 * ind2rgb(img, map);
elseif islogical(img)
  rgb = 255 * double(img);
elseif isinteger(img)
  rgb = 255 * (double(img) - double(intmin(class(img)))) / ...
        (double(intmax(class(img))) - double(intmin(class(img))));
else
  rgb = 255 * min(max(double(img), 0), 1);
end
switch size(rgb, 3)
  case 3
  case {1, 2}
    rgb = repmat(rgb(:, :, 1), [1 1 3]);  % grey (with alpha)
  otherwise
    rgb = rgb(:, :, 1:3);  % colour with alpha
end
end

function out = shrink_image(img, factor)
% Each output pixel is the mean of a FACTOR x FACTOR block; rows and
% columns that make no whole block are dropped.
[h, w, planes] = size(img);
hs = floor(h / factor);
ws = floor(w / factor);
out = zeros(hs, ws, planes);
for p = 1:planes
  block = reshape(img(1:hs * factor, 1:ws * factor, p), factor, hs, factor, ws);
  out(:, :, p) = reshape(sum(sum(block, 1), 3), hs, ws) / factor ^ 2;
end
end

function name = write_png(img, outdir, file)
name = fullfile(outdir, file);
imwrite(img, name);
end

function say(opts, varargin)
if ~opts.quiet
  fprintf(varargin{:});
end
end
