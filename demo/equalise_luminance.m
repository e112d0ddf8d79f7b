function [out, eq] = equalise_luminance(rgb, nbins)
% EQUALISE_LUMINANCE  Histogram equalisation of a colour image's luminance.
%   [OUT, EQ] = EQUALISE_LUMINANCE(RGB) takes an H x W x 3 image of doubles
%   in 0..255 and returns it with its luminance equalised. The image goes to
%   YCbCr (ITU-R BT.601, full range); the luminance Y alone is remapped, and
%   the chroma is kept, so colours keep their hue while the tones spread
%   over the whole range 0..255.
%
%   valspan gives the range of Y; zudir counts Y into NBINS bins (256 by
%   default) whose first bin is centred on the darkest value; the table of
%   the cumulative counts at the bin edges, scaled to 0..255, is the
%   equalisation curve, and lutwarp applies it with linear interpolation
%   between the edges. An image of one grey level is left as it is.
%
%   EQ holds the working values: lo, hi (range of Y), counts, centres,
%   width, table, origin, y (luminance before) and y_eq (after).
if nargin < 2
  nbins = 256;
end
[h, w, planes] = size(rgb);
if planes ~= 3
  error('equalise_luminance:input', 'RGB must be an H x W x 3 image');
end
pix = reshape(rgb, h * w, 3);
y = pix * [0.299; 0.587; 0.114];
cb = pix * [-0.168736; -0.331264; 0.5];
cr = pix * [0.5; -0.418688; -0.081312];

[lo, hi] = valspan(y);
eq = struct('lo', lo, 'hi', hi, 'counts', [], 'centres', [], 'width', 0, ...
            'table', [], 'origin', 0, 'y', reshape(y, h, w), 'y_eq', []);
if ~(hi > lo)
  out = rgb;
  eq.y_eq = eq.y;
  return;
end

% Bins fitted to [lo, hi], the first one centred on lo.
[counts, centres] = zudir(y, nbins, lo);
width = (centres(end) - centres(1)) / (numel(centres) - 1);
% The equalisation curve: at the lower edge of bin j the share of pixels
% below that bin, scaled to 0..255; one more entry at the upper edge of the
% last bin. Between edges the pixels of a bin spread evenly.
table = 255 * [0, cumsum(counts)] / sum(counts);
origin = centres(1) - 0.5 * width;
y_eq = lutwarp(y, table, origin, width);

rgb_eq = [y_eq + 1.402 * cr, ...
          y_eq - 0.344136 * cb - 0.714136 * cr, ...
          y_eq + 1.772 * cb];
out = reshape(min(max(rgb_eq, 0), 255), h, w, 3);
eq.counts = counts;
eq.centres = centres;
eq.width = width;
eq.table = table;
eq.origin = origin;
eq.y_eq = reshape(y_eq, h, w);
end
