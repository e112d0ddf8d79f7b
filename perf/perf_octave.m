function perf_octave(out_file, quick)
  % PERF_OCTAVE  Times the plug-ins, called from Octave, against what an Octave
  % user would write instead, side by side in one run.
  %
  %   perf_octave(OUT_FILE, QUICK) appends one tab-separated line per case to
  %   OUT_FILE, as scripts/perf.sh reads them:
  %     plugin series case size alternative alt_min alt_median ours_min ours_median repetitions
  %   with times in seconds per call. QUICK true: small sizes only, to try the
  %   command out. Plug-ins not in the path are left out.
  %
  % Each side has its own timing function holding the line or lines a user
  % would write, in a loop of calls; so neither side pays for a function
  % handle or a wrapper per call. The first call of each side also checks
  % that both sides compute the same thing (same bits where they must; else
  % within a rounding tolerance). Repetitions alternate the sides (the
  % alternative first in odd repetitions, the plug-in first in even ones), so
  % load from other processes falls on both alike. Calls shorter than about
  % 50 ms are repeated within a repetition and the time divided; longer ones
  % are timed one by one, the checking calls counting as the first
  % repetition. Repetitions: 7, or 5 when a call takes more than 0.3 s, 3 when
  % it takes more than 2 s.
  if nargin < 2
    quick = false;
  end
  fid = fopen(out_file, 'a');
  if fid < 0
    error('perf_octave: cannot write %s', out_file);
  end
  cleanup = onCleanup(@() fclose(fid));
  opts.fid = fid;
  opts.batch = 0.05;
  if quick
    opts.batch = 0.01;
  end

  % Image-like data: intensities in [1, 256), as doubles, 1000 rows.
  if quick
    sizes = [1e4 1e5];
  else
    sizes = 10 .^ (4:8);
  end
  lut = 255 * ((0:255) / 255) .^ 0.45;   % a gamma curve over 8-bit levels
  for N = sizes
    rand('state', N);
    x = 1 + 255 * rand(1000, N / 1000);
    label = sprintf('%s elements', tens(N));
    if has('valspan')
      race(opts, 'valspan', 'valspan vs min(x(:)), max(x(:))', label, N, ...
           '`min(x(:))`, `max(x(:))`', ...
           @(calls) time_valspan(x, calls), @(calls) time_minmax(x, calls), ...
           @() check_minmax(x));
      if has('stream_read')
        race(opts, 'valspan', 'valspan vs streaming read', label, N, ...
             'streaming read (a sum, widest vectors)', ...
             @(calls) time_valspan(x, calls), @(calls) time_stream(x, calls), ...
             @() check_stream(x));
      end
    end
    if N >= 1e5 && has('lutwarp')
      race(opts, 'lutwarp', 'lutwarp vs interp1', [label ', 256 entries'], N, ...
           '`interp1(0:255, lut, x, ''linear'', ''extrap'')`', ...
           @(calls) time_lutwarp(x, lut, calls), @(calls) time_interp1(x, lut, calls), ...
           @() check_lutwarp(x, lut));
    end
    if N >= 1e5 && has('zudir')
      [edges, nbins] = zudir_edges(x);
      race(opts, 'zudir', 'zudir vs histc', sprintf('%s, %d bins', label, nbins), N, ...
           '`histc(x(:), edges)` on the same bins', ...
           @(calls) time_zudir(x, calls), @(calls) time_histc(x, edges, calls), ...
           @() check_zudir(x, edges));
    end
    clear x;
  end

  if has('centroidpass')
    % Descriptor clustering (SIFT-like, 256 words) and colour quantisation.
    if quick
      shapes = {'descriptors', 32, 64, [1e3 1e4]; 'colours', 3, 16, [1e4 1e5]};
    else
      shapes = {'descriptors', 128, 256, [1e4 1e5]; 'colours', 3, 16, [1e5 1e6 1e7]};
    end
    for s = 1:rows(shapes)
      [what, d, k, counts] = shapes{s, :};
      for n = counts
        [X, CX] = kmeans_data(d, n, k);
        race(opts, 'centroidpass', sprintf('centroidpass vs Octave k-means step, %s', what), ...
             sprintf('%s: d=%d k=%d n=%s', what, d, k, tens(n)), n, ...
             'vectorised k-means step (distances by matrix products)', ...
             @(calls) time_centroidpass(X, CX, calls), @(calls) time_kmeans(X, CX, calls), ...
             @() check_kmeans(X, CX));
        clear X CX;
      end
    end
  end
end

function yes = has(name)
  yes = exist(name) == 3;   % a MEX file in the path
  if ~yes
    fprintf(stderr, 'perf_octave: no %s in the path, its cases left out\n', name);
  end
end

function s = tens(n)
  e = round(log10(n));
  if 10 ^ e == n
    s = sprintf('1e%d', e);
  else
    s = sprintf('%d', n);
  end
end

% Times both sides and writes the case's line.
function race(opts, plugin, series, label, size, alternative, time_ours, time_alt, check)
  % The checking calls, timed once each.
  [ours_once, alt_once] = check();
  calls_for = @(once) max(1, floor(opts.batch / max(once, 1e-7)));
  ours_calls = calls_for(ours_once);
  alt_calls = calls_for(alt_once);
  slowest = max(ours_once, alt_once);
  if slowest > 2
    reps = 3;
  elseif slowest > 0.3
    reps = 5;
  else
    reps = 7;
  end
  ours = [];
  alt = [];
  if ours_calls == 1 && alt_calls == 1
    ours(end + 1) = ours_once;
    alt(end + 1) = alt_once;
  end
  r = numel(ours);
  while r < reps
    r = r + 1;
    if mod(r, 2) == 1
      alt(end + 1) = time_alt(alt_calls);
      ours(end + 1) = time_ours(ours_calls);
    else
      ours(end + 1) = time_ours(ours_calls);
      alt(end + 1) = time_alt(alt_calls);
    end
  end
  fprintf(opts.fid, '%s\t%s\t%s\t%d\t%s\t%.6e\t%.6e\t%.6e\t%.6e\t%d\n', plugin, series, ...
          label, size, alternative, min(alt), median(alt), min(ours), median(ours), reps);
  fflush(opts.fid);
  fprintf(stderr, '%s %s: %s %.4g s, %s %.4g s (median)\n', plugin, label, alternative, ...
          median(alt), plugin, median(ours));
  fflush(stderr);
end

function fail(varargin)
  error('perf_octave: the two sides differ: %s', sprintf(varargin{:}));
end

% --- valspan -----------------------------------------------------------------

function t = time_valspan(x, calls)
  t0 = tic;
  for i = 1:calls
    [lo, hi] = valspan(x);
  end
  t = toc(t0) / calls;
end

function t = time_minmax(x, calls)
  t0 = tic;
  for i = 1:calls
    lo = min(x(:));
    hi = max(x(:));
  end
  t = toc(t0) / calls;
end

function t = time_stream(x, calls)
  t0 = tic;
  for i = 1:calls
    s = stream_read(x);
  end
  t = toc(t0) / calls;
end

function [ours_once, alt_once] = check_minmax(x)
  t0 = tic;
  [lo, hi] = valspan(x);
  ours_once = toc(t0);
  t0 = tic;
  lo2 = min(x(:));
  hi2 = max(x(:));
  alt_once = toc(t0);
  if lo ~= lo2 || hi ~= hi2
    fail('valspan gives %.17g, %.17g; min and max %.17g, %.17g', lo, hi, lo2, hi2);
  end
end

function [ours_once, alt_once] = check_stream(x)
  t0 = tic;
  [lo, hi] = valspan(x);
  ours_once = toc(t0);
  t0 = tic;
  s = stream_read(x);
  alt_once = toc(t0);
  if abs(s - sum(x(:))) > 1e-9 * abs(s)
    fail('stream_read gives %.17g, sum %.17g', s, sum(x(:)));
  end
end

% --- lutwarp -----------------------------------------------------------------

function t = time_lutwarp(x, lut, calls)
  t0 = tic;
  for i = 1:calls
    y = lutwarp(x, lut, 0, 1, 0);
  end
  t = toc(t0) / calls;
end

function t = time_interp1(x, lut, calls)
  t0 = tic;
  for i = 1:calls
    y = interp1(0:255, lut, x, 'linear', 'extrap');
  end
  t = toc(t0) / calls;
end

function [ours_once, alt_once] = check_lutwarp(x, lut)
  t0 = tic;
  y = lutwarp(x, lut, 0, 1, 0);
  ours_once = toc(t0);
  t0 = tic;
  y2 = interp1(0:255, lut, x, 'linear', 'extrap');
  alt_once = toc(t0);
  if ~isequal(size(y), size(y2)) || max(abs(y(:) - y2(:))) > 1e-9 * max(abs(lut))
    fail('lutwarp and interp1 differ by %g', max(abs(y(:) - y2(:))));
  end
end

% --- zudir -------------------------------------------------------------------

% The edges of zudir's own grid (101 bins fitted to the data), from its centres.
function [edges, nbins] = zudir_edges(x)
  [counts, centres] = zudir(x);
  nbins = numel(centres);
  w = centres(2) - centres(1);
  edges = [centres - w / 2, centres(end) + w / 2];
end

function t = time_zudir(x, calls)
  t0 = tic;
  for i = 1:calls
    counts = zudir(x);
  end
  t = toc(t0) / calls;
end

function t = time_histc(x, edges, calls)
  t0 = tic;
  for i = 1:calls
    counts = histc(x(:), edges);
  end
  t = toc(t0) / calls;
end

function [ours_once, alt_once] = check_zudir(x, edges)
  t0 = tic;
  counts = zudir(x);
  ours_once = toc(t0);
  t0 = tic;
  counts2 = histc(x(:), edges);
  alt_once = toc(t0);
  counts2 = counts2(:)';
  % Both count every element once; an element within rounding of an edge
  % may fall on the other side of it.
  moved = sum(abs(counts - counts2(1:end - 1))) + counts2(end);
  if sum(counts) ~= numel(x) || moved > 1e-6 * numel(x)
    fail('zudir and histc differ on %d elements', moved);
  end
end

% --- centroidpass ------------------------------------------------------------

% n points around k random centres (spread 0.1 in each of d coordinates), as
% after the first iterations; the starting centres are k of the points.
function [X, CX] = kmeans_data(d, n, k)
  rand('state', d * n + k);
  randn('state', d * n + k);
  truth = rand(d, k);
  X = truth(:, randi(k, 1, n)) + 0.1 * randn(d, n);
  CX = X(:, randperm(n, k));
end

function t = time_centroidpass(X, CX, calls)
  t0 = tic;
  for i = 1:calls
    [CXNEW, SSD] = centroidpass(X, CX);
  end
  t = toc(t0) / calls;
end

function t = time_kmeans(X, CX, calls)
  t0 = tic;
  for i = 1:calls
    [CXNEW, SSD] = kmeans_step(X, CX);
  end
  t = toc(t0) / calls;
end

% One k-means step as an Octave user writes it: squared distances through a
% matrix product, nearest centre by min, sums by a sparse indicator matrix.
function [CXNEW, SSD] = kmeans_step(X, CX)
  [d, n] = size(X);
  k = columns(CX);
  D = sum(CX .^ 2, 1)' - 2 * (CX' * X);   % k x n, less each point's own |x|^2
  [dmin, idx] = min(D, [], 1);
  SSD = sum(dmin + sum(X .^ 2, 1));
  counts = accumarray(idx(:), 1, [k 1])';
  CXNEW = X * sparse(1:n, idx, 1, n, k);
  used = counts > 0;
  CXNEW(:, used) = CXNEW(:, used) ./ counts(used);
end

function [ours_once, alt_once] = check_kmeans(X, CX)
  t0 = tic;
  [CXNEW, SSD] = centroidpass(X, CX);
  ours_once = toc(t0);
  t0 = tic;
  [CXNEW2, SSD2] = kmeans_step(X, CX);
  alt_once = toc(t0);
  % Distances through matrix products round differently, so a point almost
  % halfway between two centres may go to the other one.
  if abs(SSD - SSD2) > 1e-6 * SSD || max(abs(CXNEW(:) - CXNEW2(:))) > 1e-3
    fail('SSD %.17g against %.17g, centres differ by %g', SSD, SSD2, ...
         max(abs(CXNEW(:) - CXNEW2(:))));
  end
end
