function lab = rgb_to_lab(rgb)
% RGB_TO_LAB  CIE L*a*b* (D65 white) of sRGB colours.
%   LAB = RGB_TO_LAB(RGB) takes an N x 3 matrix of sRGB values in 0..1 and
%   returns the N x 3 matrix of L* (0..100), a* and b*.
lin = rgb / 12.92;
curved = rgb > 0.04045;
lin(curved) = ((rgb(curved) + 0.055) / 1.055) .^ 2.4;
to_xyz = [0.4124564 0.3575761 0.1804375;
          0.2126729 0.7151522 0.0721750;
          0.0193339 0.1191920 0.9503041];
xyz = lin * to_xyz';
xyz = xyz ./ repmat([0.95047 1 1.08883], size(xyz, 1), 1);
delta = 6 / 29;
f = xyz / (3 * delta ^ 2) + 4 / 29;
cubic = xyz > delta ^ 3;
f(cubic) = xyz(cubic) .^ (1 / 3);
lab = [116 * f(:, 2) - 16, 500 * (f(:, 1) - f(:, 2)), 200 * (f(:, 2) - f(:, 3))];
end
