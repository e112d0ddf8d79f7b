function failed = photo_test(workdir, photo)
% PHOTO_TEST  The main job on photos other than the bundled one: PHOTO (a
% second bundled photo) shrunk to a working size, images of other kinds
% (grey, indexed, 16 bits) written into WORKDIR, and the errors for a
% missing file, a file that is no image and an image too small. Prints one
% line per check and returns the number of failed checks.
if ~exist(workdir, 'dir')
  mkdir(workdir);
end
failed = 0;
quick = struct('quiet', true, 'superpixels', 12, 'scales', [10 1000]);

% The photo, shrunk by the smallest whole factor that brings its long side
% to at most max_side; the pictures go where they are asked to.
info = imfinfo(photo);
opts = quick;
opts.photo = photo;
opts.max_side = 120;
out = fullfile(workdir, 'photo');
r = main_job(out, opts);
factor = ceil(max(info.Width, info.Height) / 120);
ok = isequal(size(r.rgb), [floor(info.Height / factor), floor(info.Width / factor), 3]);
ok = ok && factor > 1 && max(size(r.rgb)) <= 120 && max(size(r.rgb)) > 120 / 2;
for f = 1:numel(r.files)
  ok = ok && exist(r.files{f}, 'file') == 2 && strncmp(r.files{f}, out, numel(out));
end
failed = failed + check(ok, sprintf('%s (%d x %d) is processed at %d x %d and its pictures written', ...
                                    photo, info.Width, info.Height, size(r.rgb, 2), size(r.rgb, 1)));

% Other kinds of image come in as colour doubles in 0..255.
grey = uint8(mod((1:24)' * (1:30), 256));
index = mod(grey, 16);
map = [(0:15)' / 15, (15:-1:0)' / 15, mod(0:15, 2)'];
kinds = {'grey.png', grey, [], repmat(double(grey), [1 1 3]);
         'grey16.png', uint16(257) * uint16(grey), [], repmat(double(grey), [1 1 3]);
         'indexed.png', index, map, 255 * reshape(map(double(index) + 1, :), [size(index) 3])};
for k = 1:rows(kinds)
  file = fullfile(workdir, kinds{k, 1});
  if isempty(kinds{k, 3})
    imwrite(kinds{k, 2}, file);
  else
    imwrite(kinds{k, 2}, kinds{k, 3}, file);
  end
  opts = quick;
  opts.photo = file;
  r = main_job(fullfile(workdir, 'kinds'), opts);
  failed = failed + check(max(abs(r.rgb(:) - kinds{k, 4}(:))) < 1e-9, ...
                          sprintf('%s reads as the colours it holds', kinds{k, 1}));
end

% Clear errors.
text_file = fullfile(workdir, 'not_an_image.png');
fid = fopen(text_file, 'w');
fprintf(fid, 'no picture here\n');
fclose(fid);
small = fullfile(workdir, 'small.png');
imwrite(grey(1:6, 1:6), small);
bad = {fullfile(workdir, 'missing.png'), 'no such file: '; ...
       text_file, 'cannot read .* as an image'; ...
       small, 'at least 8 x 8'};
for b = 1:rows(bad)
  opts = quick;
  opts.photo = bad{b, 1};
  message = '';
  id = '';
  try
    main_job(fullfile(workdir, 'bad'), opts);
  catch err
    message = err.message;
    id = err.identifier;
  end
  failed = failed + check(strcmp(id, 'main_job:photo') && ~isempty(regexp(message, bad{b, 2}, 'once')), ...
                          sprintf('%s: error "%s"', bad{b, 1}, message));
end
fprintf('%d checks failed\n', failed);
end
