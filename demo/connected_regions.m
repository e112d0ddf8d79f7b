function [regions, count] = connected_regions(labels)
% CONNECTED_REGIONS  Splits the groups of a label map into connected regions.
%   [REGIONS, COUNT] = CONNECTED_REGIONS(LABELS) numbers the 4-connected
%   regions of the H x W map LABELS: two pixels side by side or one above
%   the other belong to one region when they carry the same label. REGIONS
%   is the H x W map of region numbers 1..COUNT, numbered in the order of
%   each region's first pixel in column-major order.
%
%   Every pixel starts with its own index as its mark; each round gives
%   every pixel the least mark among itself and its like-labelled
%   neighbours, then lets every pixel take the mark of the pixel its mark
%   names (pointer jumping), until nothing changes. Marks only ever name
%   pixels of the same region, so at the end a region's pixels share one
%   mark and different regions have different marks.
[h, w] = size(labels);
mark = reshape(1:h * w, h, w);
down = labels(1:end - 1, :) == labels(2:end, :);
right = labels(:, 1:end - 1) == labels(:, 2:end);
while true
  before = mark;
  least = min(mark(1:end - 1, :), mark(2:end, :));
  upper = mark(1:end - 1, :);
  upper(down) = least(down);
  mark(1:end - 1, :) = upper;
  lower = mark(2:end, :);
  lower(down) = min(lower(down), least(down));
  mark(2:end, :) = lower;
  least = min(mark(:, 1:end - 1), mark(:, 2:end));
  left = mark(:, 1:end - 1);
  left(right) = least(right);
  mark(:, 1:end - 1) = left;
  rest = mark(:, 2:end);
  rest(right) = min(rest(right), least(right));
  mark(:, 2:end) = rest;
  jumped = mark(mark);
  while ~isequal(jumped, mark)
    mark = jumped;
    jumped = mark(mark);
  end
  if isequal(mark, before)
    break;
  end
end
[~, ~, number] = unique(mark(:));
regions = reshape(number, h, w);
count = max([0; number(:)]);
end
