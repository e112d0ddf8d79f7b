function [montage, panels] = render_montage(r)
% RENDER_MONTAGE  Pictures of every stage of IMAGE_PIPELINE, and a montage.
%   [MONTAGE, PANELS] = RENDER_MONTAGE(R) takes the result of IMAGE_PIPELINE
%   and draws, as uint8 RGB images of the photo's size:
%     PANELS.original, PANELS.equalised: the photo before and after the
%       luminance equalisation;
%     PANELS.histogram_before, PANELS.histogram_after: the luminance
%       histograms (bins of 4 grey levels over 0..255, counted by zudir, on
%       one vertical scale) with the cumulative share of pixels as a line;
%     PANELS.superpixels: the superpixel boundaries over the equalised photo;
%     PANELS.segments{s}: the segmentation at scale value s, every segment
%       in its mean colour, with its boundaries.
%   MONTAGE puts them on a grid, three panels wide, each under a caption.
[h, w, ~] = size(r.rgb);
panels = struct();
panels.original = uint8(round(r.rgb));
panels.equalised = uint8(round(r.equalised));

before = luminance_histogram(r.eq.y);
after = luminance_histogram(r.eq.y_eq);
top = max([before(:); after(:); 1]);
panels.histogram_before = histogram_panel(before, top, h, w);
panels.histogram_after = histogram_panel(after, top, h, w);

panels.superpixels = overlay_boundaries(panels.equalised, r.superpixels, [255 230 0]);
nscales = numel(r.scales);
panels.segments = cell(1, nscales);
for s = 1:nscales
  seg = r.segments(:, :, s);
  panels.segments{s} = overlay_boundaries(mean_colours(r.equalised, seg), seg, [255 255 255]);
end

tiles = {panels.original, panels.equalised, panels.superpixels, ...
         panels.histogram_before, panels.histogram_after};
captions = {'original', 'equalised (lutwarp)', ...
            sprintf('%d superpixels', r.superpixel_count), ...
            'luminance before', 'luminance after'};
for s = 1:nscales
  tiles{end + 1} = panels.segments{s};  %#ok<AGROW>
  captions{end + 1} = sprintf('scale %g: %d segments', r.scales(s), r.segment_counts(s));  %#ok<AGROW>
end
montage = tile_grid(tiles, captions, 3);
end

function counts = luminance_histogram(y)
% 64 bins of 4 grey levels, [0, 4), [4, 8), ... [252, 256), from zudir's
% bins of width 4 through the centre 2, which fits them to the data.
counts = zeros(1, 64);
if isempty(y)
  return;
end
[c, centres] = zudir(y(:), -4, 2);
slot = round((centres - 2) / 4) + 1;
inside = slot >= 1 & slot <= 64;
counts(slot(inside)) = c(inside);
end

function img = histogram_panel(counts, top, h, w)
img = uint8(255 * ones(h, w, 3));
margin = max(2, round(w / 40));
left = margin + 1;
right = w - margin;
upper = margin + 1;
base = h - margin;
span = right - left + 1;
height = base - upper;
if span < 64 || height < 4
  return;
end
nb = numel(counts);
edges = left + floor((0:nb) * span / nb);
for j = 1:nb
  cols = edges(j):edges(j + 1) - 1;
  if numel(cols) > 2
    cols = cols(1:end - 1);
  end
  rise = round(counts(j) / top * height);
  if rise > 0
    img(base - rise + 1:base, cols, :) = 90;
  end
end
img(base + 1, left:right, :) = 0;
% The cumulative share of pixels, from 0 at the left to 1 at the right.
share = [0, cumsum(counts)] / max(sum(counts), 1);
previous = base;
for x = left:right
  pos = (x - left + 0.5) / span * nb;
  j = min(floor(pos), nb - 1);
  value = share(j + 1) + (share(j + 2) - share(j + 1)) * (pos - j);
  row = base - round(value * height);
  rr = min(row, previous):max(row, previous);
  img(rr, x, 1) = 200;
  img(rr, x, 2) = 30;
  img(rr, x, 3) = 30;
  previous = row;
end
end

function img = mean_colours(rgb, map)
[h, w, ~] = size(rgb);
n = h * w;
pix = reshape(rgb, n, 3);
[~, ~, id] = unique(map(:));
sizes = accumarray(id, 1);
img = zeros(n, 3);
for p = 1:3
  means = accumarray(id, pix(:, p)) ./ sizes;
  img(:, p) = means(id);
end
img = uint8(round(reshape(img, h, w, 3)));
end

function img = overlay_boundaries(img, map, colour)
% Marks every pixel whose right or lower neighbour lies in another region.
edge = false(size(map));
edge(1:end - 1, :) = map(1:end - 1, :) ~= map(2:end, :);
edge(:, 1:end - 1) = edge(:, 1:end - 1) | map(:, 1:end - 1) ~= map(:, 2:end);
for p = 1:3
  plane = img(:, :, p);
  plane(edge) = colour(p);
  img(:, :, p) = plane;
end
end

function grid = tile_grid(tiles, captions, across)
[h, w, ~] = size(tiles{1});
scale = 1 + (w >= 250);
strip = 8 * scale + 6;
gap = 6;
down = ceil(numel(tiles) / across);
grid = uint8(255 * ones(gap + down * (strip + h + gap), gap + across * (w + gap), 3));
for t = 1:numel(tiles)
  row = floor((t - 1) / across);
  col = mod(t - 1, across);
  y = gap + row * (strip + h + gap) + 1;
  x = gap + col * (w + gap) + 1;
  text = captions{t};
  text = text(1:min(end, floor((w + scale) / (6 * scale))));
  grid = draw_text(grid, text, x, y + 2, scale, [0 0 0]);
  grid(y + strip:y + strip + h - 1, x:x + w - 1, :) = tiles{t};
end
end
