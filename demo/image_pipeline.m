function r = image_pipeline(rgb, opts)
% IMAGE_PIPELINE  Contrast stretch, superpixels and region merging of a photo.
%   R = IMAGE_PIPELINE(RGB, OPTS) runs the toolbox on an H x W x 3 colour
%   image (doubles in 0..255, or uint8):
%     1. equalise_luminance: valspan, zudir and lutwarp equalise the
%        luminance histogram;
%     2. kmeans_superpixels: centroidpass clusters the equalised image on
%        colour and position until the assignment settles;
%        connected_regions splits every cluster into connected superpixels;
%     3. region_graph: adjacent superpixel pairs, their colour similarity
%        and their sizes in pixels;
%     4. zonefuse merges the superpixels at every value of OPTS.scales in
%        one call.
%   OPTS fields (all optional): superpixels (target count, 400),
%   compactness (40), max_iterations (200), sigma (colour distance scale of
%   the similarity, 10), scales ([30 100 300 1000]).
%
%   R holds rgb (the input as doubles), equalised and eq (from
%   equalise_luminance), clusters and km (from kmeans_superpixels),
%   superpixels (H x W map 1..superpixel_count), superpixel_count, pairs,
%   similarity, sizes, scales, labels (zonefuse's output,
%   superpixel_count x numel(scales), zero-based root indices), segments
%   (H x W x numel(scales): for each scale the one-based number of each
%   pixel's segment root) and segment_counts, plus timings in seconds.
if nargin < 2
  opts = struct();
end
opts = with_default(opts, 'superpixels', 400);
opts = with_default(opts, 'compactness', 40);
opts = with_default(opts, 'max_iterations', 200);
opts = with_default(opts, 'sigma', 10);
opts = with_default(opts, 'scales', [30 100 300 1000]);
rgb = double(rgb);
[h, w, ~] = size(rgb);
r = struct('rgb', rgb, 'opts', opts);

t = tic;
[r.equalised, r.eq] = equalise_luminance(rgb);
r.time_equalise = toc(t);

t = tic;
[r.clusters, r.km] = kmeans_superpixels(r.equalised, opts.superpixels, ...
                                        opts.compactness, opts.max_iterations);
[r.superpixels, r.superpixel_count] = connected_regions(r.clusters);
r.time_superpixels = toc(t);

t = tic;
lab = r.km.features(1:3, :)';
[r.pairs, r.similarity, r.sizes] = region_graph(r.superpixels, r.superpixel_count, ...
                                                lab, opts.sigma);
r.scales = opts.scales;
% zonefuse prints three diagnostic lines on Linux; keep them out of the way.
r.zonefuse_console = evalc('r.labels = zonefuse(r.pairs, r.similarity, r.superpixel_count, r.scales, r.sizes);');
nscales = numel(r.scales);
r.segments = zeros(h, w, nscales);
r.segment_counts = zeros(1, nscales);
for s = 1:nscales
  root = r.labels(:, s) + 1;
  r.segments(:, :, s) = reshape(root(r.superpixels), h, w);
  r.segment_counts(s) = numel(unique(root));
end
r.time_merge = toc(t);
end

function opts = with_default(opts, name, value)
if ~isfield(opts, name)
  opts.(name) = value;
end
end
