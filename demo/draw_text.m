function img = draw_text(img, text, x, y, scale, colour)
% DRAW_TEXT  Writes text into an image with a built-in 5 x 7 pixel font.
%   IMG = DRAW_TEXT(IMG, TEXT, X, Y, SCALE, COLOUR) draws TEXT (capital
%   letters, digits, space and : - . , ( ) / = %; lower-case letters are
%   drawn as capitals, anything else as a blank) into the uint8 H x W x 3
%   image IMG with its top left corner at column X, row Y (one-based), each
%   font pixel SCALE x SCALE image pixels, in the RGB colour COLOUR (1 x 3,
%   0..255). Characters advance by 6 font pixels; what falls outside the
%   image is left out.
glyphs = ' ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:-.,()/=%';
% One row per glyph, one 5-bit value per font row, top to bottom; bit 4 is
% the leftmost column.
rows = [ 0  0  0  0  0  0  0;
        14 17 17 31 17 17 17;  30 17 17 30 17 17 30;  14 17 16 16 16 17 14;
        28 18 17 17 17 18 28;  31 16 16 30 16 16 31;  31 16 16 30 16 16 16;
        14 17 16 23 17 17 15;  17 17 17 31 17 17 17;  14  4  4  4  4  4 14;
         7  2  2  2  2 18 12;  17 18 20 24 20 18 17;  16 16 16 16 16 16 31;
        17 27 21 21 17 17 17;  17 17 25 21 19 17 17;  14 17 17 17 17 17 14;
        30 17 17 30 16 16 16;  14 17 17 17 21 18 13;  30 17 17 30 20 18 17;
        15 16 16 14  1  1 30;  31  4  4  4  4  4  4;  17 17 17 17 17 17 14;
        17 17 17 17 17 10  4;  17 17 17 21 21 21 10;  17 17 10  4 10 17 17;
        17 17 10  4  4  4  4;  31  1  2  4  8 16 31;
        14 17 19 21 25 17 14;   4 12  4  4  4  4 14;  14 17  1  2  4  8 31;
        31  2  4  2  1 17 14;   2  6 10 18 31  2  2;  31 16 30  1  1 17 14;
         6  8 16 30 17 17 14;  31  1  2  4  8  8  8;  14 17 17 14 17 17 14;
        14 17 17 15  1  2 12;
         0 12 12  0 12 12  0;   0  0  0 31  0  0  0;   0  0  0  0  0 12 12;
         0  0  0  0 12  4  8;   2  4  8  8  8  4  2;   8  4  2  2  2  4  8;
         0  1  2  4  8 16  0;   0  0 31  0 31  0  0;  24 25  2  4  8 19  3];
[h, w, ~] = size(img);
text = upper(text);
for k = 1:numel(text)
  g = find(glyphs == text(k), 1);
  if isempty(g)
    g = 1;
  end
  left = x + (k - 1) * 6 * scale;
  for fr = 1:7
    for fc = 1:5
      if bitand(rows(g, fr), 2 ^ (5 - fc))
        r0 = y + (fr - 1) * scale;
        c0 = left + (fc - 1) * scale;
        rr = max(r0, 1):min(r0 + scale - 1, h);
        cc = max(c0, 1):min(c0 + scale - 1, w);
        for p = 1:3
          img(rr, cc, p) = colour(p);
        end
      end
    end
  end
end
end
