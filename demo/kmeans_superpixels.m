function [clusters, km] = kmeans_superpixels(rgb, count, compactness, max_iterations)
% KMEANS_SUPERPIXELS  Over-segmentation by k-means on colour and position.
%   [CLUSTERS, KM] = KMEANS_SUPERPIXELS(RGB, COUNT, COMPACTNESS, MAX_ITERATIONS)
%   clusters the pixels of an H x W x 3 image (doubles in 0..255) into about
%   COUNT groups. Each pixel is a point of five features: its CIE L*a*b*
%   colour and its column and row, the latter scaled by COMPACTNESS / S,
%   where S is the spacing of a square grid of COUNT cells, so that moving
%   S pixels weighs as much as a colour difference of COMPACTNESS.
%
%   The centres start on that grid; centroidpass then runs k-means
%   iterations until the assignment settles, that is until an iteration
%   gives back exactly the centres it was given (then every later iteration
%   would assign every pixel the same way again), or until MAX_ITERATIONS.
%   A centre that loses all its pixels comes back from centroidpass as the
%   zero vector; it keeps its previous place instead.
%
%   CLUSTERS is the H x W map of cluster numbers (1..K, some possibly unused)
%   from the final centres, by the same rule as centroidpass (nearest by
%   squared distance, the lowest number among equals). KM holds features
%   (5 x H*W), centres (5 x K), iterations, settled (true when the
%   assignment settled), ssd (the total squared distance of each
%   iteration) and spacing (S).
[h, w, planes] = size(rgb);
n = h * w;
lab = rgb_to_lab(reshape(rgb, n, planes) / 255);
spacing = sqrt(n / count);
weight = compactness / spacing;
[col, row] = meshgrid(1:w, 1:h);
features = [lab'; weight * col(:)'; weight * row(:)'];

% Starting centres: the pixels at the middle of the cells of a grid.
nx = max(1, round(w / spacing));
ny = max(1, round(h / spacing));
[gx, gy] = meshgrid(round(((1:nx) - 0.5) * w / nx), round(((1:ny) - 0.5) * h / ny));
start = (gx(:) - 1) * h + gy(:);
centres = features(:, start);

ssd = zeros(1, 0);
settled = false;
iterations = 0;
while iterations < max_iterations
  [moved, total] = centroidpass(features, centres);
  iterations = iterations + 1;
  ssd(end + 1) = total;  %#ok<AGROW>
  % Positions are at least 1, so only a centre without pixels is all zero.
  empty = all(moved == 0, 1);
  moved(:, empty) = centres(:, empty);
  if isequal(moved, centres)
    settled = true;
    break;
  end
  centres = moved;
end
clusters = reshape(nearest_centre(features, centres), h, w);
km = struct('features', features, 'centres', centres, 'iterations', iterations, ...
            'settled', settled, 'ssd', ssd, 'spacing', spacing);
end

function best = nearest_centre(x, c)
% The number of the nearest centre of every column of X: the squared
% distance summed over the rows in order, the lowest number among equals.
n = size(x, 2);
k = size(c, 2);
best = zeros(n, 1);
chunk = max(1, floor(2e6 / max(k, 1)));
for first = 1:chunk:n
  cols = first:min(n, first + chunk - 1);
  dist = zeros(k, numel(cols));
  for r = 1:size(x, 1)
    diff = repmat(x(r, cols), k, 1) - repmat(c(r, :)', 1, numel(cols));
    dist = dist + diff .* diff;
  end
  [~, idx] = min(dist, [], 1);
  best(cols) = idx';
end
end
