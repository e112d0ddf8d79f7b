function failed = pipeline_test(outdir)
% PIPELINE_TEST  Runs the main job on a small crop of the photo and checks
% what its stages must give. Prints one line per check and returns the
% number of failed checks. OUTDIR receives the pictures.
%
% The checks recompute each property in their own way (fixed grey-level
% bins, flood fills, plain means), not with the pipeline's own helpers.
opts = struct('crop', [101 161 200 280], 'shrink', 2, 'superpixels', 80, ...
              'scales', [10 100 300], 'quiet', true);
r = main_job(outdir, opts);
[h, w, ~] = size(r.rgb);
failed = 0;

% Pictures: every file written and readable, the panels of the photo's size.
ok = numel(r.files) == 5 + numel(opts.scales);
for f = 1:numel(r.files)
  ok = ok && exist(r.files{f}, 'file') == 2;
end
montage = imread(r.files{1});
panel = imread(r.files{2});
ok = ok && isequal(size(panel), [h w 3]) && size(montage, 1) > 2 * h && size(montage, 2) > 2 * w;
failed = failed + check(ok, 'the montage and every panel are written as PNG files');

% Equalisation: a non-decreasing function of the luminance, into 0..255,
% with a flatter histogram on sixteen fixed bins of sixteen grey levels.
y = r.eq.y(:);
y_eq = r.eq.y_eq(:);
[ys, order] = sort(y);
ye = y_eq(order);
tie = diff(ys) == 0;
ok = all(diff(ye) >= 0) && isequal(ye([tie; false]), ye([false; tie]));
ok = ok && min(y_eq) >= 0 && max(y_eq) <= 255;
failed = failed + check(ok, 'the equalised luminance is a non-decreasing function of the luminance, within 0..255');
before = flatness(y);
after = flatness(y_eq);
failed = failed + check(after.spread < 0.5 * before.spread && after.gap < before.gap, ...
  sprintf('the equalised histogram is flatter (spread %.3f -> %.3f, distance to uniform %.3f -> %.3f)', ...
          before.spread, after.spread, before.gap, after.gap));

% k-means: the assignment settled, so each used centre is the mean of its
% pixels, and each pixel's cluster is a nearest centre.
x = r.km.features;
c = r.km.centres;
used = unique(r.clusters(:));
ok = r.km.settled;
for d = 1:size(x, 1)
  means = accumarray(r.clusters(:), x(d, :)', [size(c, 2) 1]) ./ ...
          accumarray(r.clusters(:), 1, [size(c, 2) 1]);
  ok = ok && max(abs(means(used) - c(d, used)')) <= 1e-9 * max(1, max(abs(c(d, :))));
end
dist = repmat(sum(x .^ 2, 1), size(c, 2), 1) - 2 * (c' * x) + repmat(sum(c .^ 2, 1)', 1, size(x, 2));
own = dist(sub2ind(size(dist), r.clusters(:)', 1:size(x, 2)));
% (The distances here are formed otherwise, so ties may differ by rounding.)
ok = ok && all(own <= min(dist, [], 1) + 1e-9 * max(sum(x .^ 2, 1)));
failed = failed + check(ok, sprintf('k-means settled after %d iterations: centres are the means of nearest pixels', ...
                                    r.km.iterations));

% Superpixels: each one connected and inside one cluster, and two touching
% pixels of one cluster always in one superpixel.
sp = r.superpixels;
ok = isequal(sort(unique(sp(:)))', 1:r.superpixel_count) && all_connected(sp);
ok = ok && one_value_each(sp, r.clusters);
same_down = r.clusters(1:end - 1, :) == r.clusters(2:end, :);
same_right = r.clusters(:, 1:end - 1) == r.clusters(:, 2:end);
ok = ok && all(sp([same_down; false(1, w)]) == sp([false(1, w); same_down]));
ok = ok && all(sp([same_right, false(h, 1)]) == sp([false(h, 1), same_right]));
failed = failed + check(ok, sprintf('every one of the %d superpixels is connected and a whole piece of one cluster', ...
                                    r.superpixel_count));

% The graph: every touching pair once, similarities in [0, 1], sizes in pixels.
a = [reshape(sp(1:end - 1, :), [], 1); reshape(sp(:, 1:end - 1), [], 1)];
b = [reshape(sp(2:end, :), [], 1); reshape(sp(:, 2:end), [], 1)];
keep = a ~= b;
expected = unique(sort([a(keep), b(keep)], 2), 'rows');
ok = isequal(r.pairs, expected) && all(r.similarity >= 0 & r.similarity <= 1);
ok = ok && isequal(r.sizes(:), histc(sp(:), 1:r.superpixel_count));
failed = failed + check(ok, sprintf('the region graph lists the %d touching pairs, similarities in [0, 1] and sizes', ...
                                    size(r.pairs, 1)));

% Segments: unions of whole superpixels, each connected and named after
% one of its own superpixels.
ok = true;
counts = zeros(1, numel(opts.scales));
for s = 1:numel(opts.scales)
  seg = r.segments(:, :, s);
  ok = ok && one_value_each(sp, seg) && all_connected(seg);
  roots = unique(seg(:));
  ok = ok && all(r.labels(roots, s) == roots - 1);
  counts(s) = numel(roots);
end
failed = failed + check(ok, sprintf('every segment at every scale is a connected union of whole superpixels (%s segments)', ...
                                    mat2str(counts)));
[~, smallest] = min(opts.scales);
[~, largest] = max(opts.scales);
failed = failed + check(counts(largest) * 3 <= counts(smallest), ...
  sprintf('scale %g gives far fewer segments than scale %g (%d against %d)', ...
          opts.scales(largest), opts.scales(smallest), counts(largest), counts(smallest)));

fprintf('%d checks failed\n', failed);
end

function f = flatness(v)
% Sixteen bins of sixteen grey levels over 0..255: the spread of the counts
% (standard deviation over mean) and the largest distance between the
% cumulative share and that of a uniform spread.
bin = min(floor(v / 16), 15) + 1;
counts = accumarray(bin, 1, [16 1])';
f.spread = std(counts) / mean(counts);
f.gap = max(abs(cumsum(counts) / numel(v) - (1:16) / 16));
end

function ok = one_value_each(parts, values)
% Every part of PARTS carries a single value of VALUES.
lo = accumarray(parts(:), values(:), [], @min);
hi = accumarray(parts(:), values(:), [], @max);
ok = isequal(lo, hi);
end

function ok = all_connected(map)
% Flood fills each labelled part from its first pixel, within its bounding
% box, through side-by-side and one-above-the-other steps.
ok = true;
ids = unique(map(:));
for k = 1:numel(ids)
  [rows, cols] = find(map == ids(k));
  box = map(min(rows):max(rows), min(cols):max(cols)) == ids(k);
  reached = false(size(box));
  reached(rows(1) - min(rows) + 1, cols(1) - min(cols) + 1) = true;
  while true
    grown = reached;
    grown(2:end, :) = grown(2:end, :) | reached(1:end - 1, :);
    grown(1:end - 1, :) = grown(1:end - 1, :) | reached(2:end, :);
    grown(:, 2:end) = grown(:, 2:end) | reached(:, 1:end - 1);
    grown(:, 1:end - 1) = grown(:, 1:end - 1) | reached(:, 2:end);
    grown = grown & box;
    if isequal(grown, reached)
      break;
    end
    reached = grown;
  end
  if ~isequal(reached, box)
    ok = false;
    return;
  end
end
end
