function [pairs, similarity, sizes, mean_lab] = region_graph(regions, count, lab, sigma)
% REGION_GRAPH  Region adjacency graph of a region map, with colour similarity.
%   [PAIRS, SIMILARITY, SIZES, MEAN_LAB] = REGION_GRAPH(REGIONS, COUNT, LAB, SIGMA)
%   takes an H x W map of region numbers 1..COUNT and the H*W x 3 CIE
%   L*a*b* colours of its pixels (column-major). PAIRS (NADJ x 2, first
%   number below the second, rows sorted) lists every two regions that
%   touch, side by side or one above the other. SIMILARITY (NADJ x 1) is
%   exp(-D / SIGMA), D the distance between the two regions' mean colours:
%   1 for equal colours, towards 0 for very different ones. SIZES
%   (COUNT x 1) holds the pixel count of each region and MEAN_LAB
%   (COUNT x 3) its mean colour.
a = [reshape(regions(1:end - 1, :), [], 1); reshape(regions(:, 1:end - 1), [], 1)];
b = [reshape(regions(2:end, :), [], 1); reshape(regions(:, 2:end), [], 1)];
apart = a ~= b;
pairs = unique([min(a(apart), b(apart)), max(a(apart), b(apart))], 'rows');
pairs = reshape(pairs, [], 2);
sizes = accumarray(regions(:), 1, [count 1]);
mean_lab = zeros(count, 3);
for c = 1:3
  mean_lab(:, c) = accumarray(regions(:), lab(:, c), [count 1]) ./ sizes;
end
gap = mean_lab(pairs(:, 1), :) - mean_lab(pairs(:, 2), :);
similarity = exp(-sqrt(sum(gap .^ 2, 2)) / sigma);
end
