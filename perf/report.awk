# Turns the lines of results.tsv (perf_octave.m and perf_zonefuse) into the
# markdown report, and writes the chart's data files beside it.
#
#   awk -F'\t' -v dir=build/perf -v image=perf.png -v date=... -v machine=...
#       -v load_before=... -v load_after=... -v idle_before=... -v others=...
#       -v software=... -v command=...
#       -f perf/report.awk results.tsv > perf.md
#
# Columns: plugin series case size alternative alt_min alt_median ours_min
# ours_median repetitions (times in seconds per call). The ratio is the
# alternative's time over the plug-in's: above 1, the plug-in is faster.

function show_time(t) {
  if (t < 1e-3) return sprintf("%.3g µs", t * 1e6)
  if (t < 1) return sprintf("%.3g ms", t * 1e3)
  return sprintf("%.3g s", t)
}

function show_ratio(r) {
  if (r >= 100) return sprintf("%.0f", r)
  if (r >= 10) return sprintf("%.1f", r)
  return sprintf("%.2f", r)
}

# Adds a line to a data block of a chart file; the blocks are written at the
# end, each with its title first, in the order they first appear.
function chart_line(file, block, line) {
  if (!((file, block) in content)) {
    order[file, ++block_count[file]] = block
    content[file, block] = ""
  }
  content[file, block] = content[file, block] line "\n"
}

function write_chart(file,    k, block) {
  printf "" > file
  for (k = 1; k <= block_count[file]; k++) {
    block = order[file, k]
    if (k > 1) printf "\n\n" > file
    printf "\"%s\"\n%s", block, content[file, block] > file
  }
  close(file)
}

BEGIN {
  octave_chart = dir "/chart_octave.dat"
  speedup_chart = dir "/chart_zonefuse_speedup.dat"
  time_chart = dir "/chart_zonefuse_time.dat"
}

# The physical-limit cases (perf_limits): a table of their own, no chart.
NF >= 10 && $2 ~ /^limit: / {
  limit_rows++
  l_plugin[limit_rows] = $1; l_label[limit_rows] = $3; l_limit[limit_rows] = $5
  l_alt_min[limit_rows] = $6; l_alt_med[limit_rows] = $7
  l_ours_min[limit_rows] = $8; l_ours_med[limit_rows] = $9; l_reps[limit_rows] = $10
  next
}

NF >= 10 {
  rows++
  plugin[rows] = $1; series[rows] = $2; label[rows] = $3; size[rows] = $4
  alternative[rows] = $5
  alt_min[rows] = $6; alt_med[rows] = $7; ours_min[rows] = $8; ours_med[rows] = $9
  reps[rows] = $10
  ratio_min = $6 / $8
  ratio_med = $7 / $9
  if ($1 == "zonefuse") {
    # series "S=<scale values>"; the case starts with "R=<regions>"
    split($3, words, " ")
    scales = substr($2, 3)
    chart_line(speedup_chart, $2 " scale values", $4 " " ratio_med " " ratio_min)
    chart_line(time_chart, words[1] " regions", scales " " $9 " " $7)
  } else {
    chart_line(octave_chart, $2, $4 " " ratio_med " " ratio_min)
  }
}

END {
  write_chart(octave_chart)
  write_chart(speedup_chart)
  write_chart(time_chart)
  print "# Performance report"
  print ""
  printf "Measured %s on %s. The CPUs were %s%% idle in the 5 s before the start (load average %s); during the run, other processes took %s%% of all CPU time (load average at the end %s). %s\n",
         date, machine, idle_before, load_before, others, load_after, software
  print ""
  printf "Made by `%s`: each plug-in, called from Octave, against what an Octave user would\n", command
  print "write instead, and `zonefuse` against the literal per-scale implementation (both"
  print "through the embedded host, in one C++ program). Times are per call; each side's"
  print "minimum and median over the repetitions (Reps), the two sides' repetitions"
  print "interleaved. Ratio = the alternative's time / the plug-in's time: above 1, the"
  print "plug-in is faster (min: of the two minima; median: of the two medians). In the"
  print "rows \"vs streaming read\" the alternative is a plain read of the same array at full"
  print "vector width (a sum), so the ratio is the share of that speed `valspan` reaches."
  print ""
  printf "![Ratios](%s)\n", image
  print ""
  print "| Plug-in | Case | Alternative | Alt. min | Alt. median | Plug-in min | Plug-in median | Ratio min | Ratio median | Reps |"
  print "|---|---|---|--:|--:|--:|--:|--:|--:|--:|"
  for (i = 1; i <= rows; i++) {
    alt = alternative[i]
    gsub(/\|/, "\\|", alt)
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %d |\n",
           plugin[i], label[i], alt, show_time(alt_min[i]), show_time(alt_med[i]),
           show_time(ours_min[i]), show_time(ours_med[i]),
           show_ratio(alt_min[i] / ours_min[i]), show_ratio(alt_med[i] / ours_med[i]), reps[i]
  }
  if (limit_rows > 0) {
    print ""
    print "## Share of the physical limit"
    print ""
    print "Each plug-in against the least its work costs on this machine, measured in the same"
    print "run by `perf/perf_limits.cpp` through the embedded host: share = the limit's time /"
    print "the plug-in's (1.00 = at the limit). valspan and zudir are whole calls, lutwarp's row"
    print "is its mapping (the kernel every call runs, into a result already in memory),"
    print "centroidpass a whole call. The limits: one streaming read of the array (a sum);"
    print "two for zudir, whose grid needs the data's range before it counts; a copy (a"
    print "streaming read and a streaming write) and the divider's throughput (lutwarp divides"
    print "once per element, as its arithmetic prescribes); the arithmetic peak of d*k*n"
    print "subtract-multiply-add steps (centroidpass's exact form) and of as many fused"
    print "multiply-adds (a filter's), both register-only loops with enough independent chains"
    print "to fill the pipes, on the widest instruction set the machine runs."
    print ""
    print "| Plug-in | Case | Limit | Limit min | Limit median | Plug-in min | Plug-in median | Share min | Share median | Reps |"
    print "|---|---|---|--:|--:|--:|--:|--:|--:|--:|"
    for (i = 1; i <= limit_rows; i++)
      printf "| %s | %s | %s | %s | %s | %s | %s | %.2f | %.2f | %d |\n",
             l_plugin[i], l_label[i], l_limit[i], show_time(l_alt_min[i]), show_time(l_alt_med[i]),
             show_time(l_ours_min[i]), show_time(l_ours_med[i]),
             l_alt_min[i] / l_ours_min[i], l_alt_med[i] / l_ours_med[i], l_reps[i]
    print ""
    print "lutwarp's mapping does far more per element than a copy: it subtracts, divides,"
    print "converts the position to an index and back, loads a pair of table entries and"
    print "interpolates, and the result must have the bits of a true division, so none of"
    print "that can be traded for a cheaper form. Its rows at 1e5 elements, which stay in the"
    print "caches, show what that arithmetic costs where the data costs little (several times"
    print "a copy), and the divider rows how much of it the divisions alone take. From memory"
    print "(1e7, 1e8) the arithmetic runs while the data streams, so the mapping comes near"
    print "the copy; it drops below it as soon as other processes take a share of the core"
    print "(the arithmetic then no longer hides behind the traffic)."
  }
  print ""
  print "How the cases are made (`perf/perf_octave.m`, `perf/perf_zonefuse.cpp`, `perf/perf_limits.cpp`):"
  print ""
  print "- Images: uniform values in [1, 256) as doubles, 1000 rows. Each side's timed loop"
  print "  holds just the call or the lines a user would write."
  print "- `valspan`: both extremes from one pass; Octave reads the array twice. The streaming"
  print "  read is a small MEX file (`perf/stream_read.cpp`), called the same way."
  print "- `lutwarp`: a 256-entry gamma table, origin 0, increment 1, warnings off; the top"
  print "  0.4% of the values extrapolate. Both sides make a new result matrix per call."
  print "- `zudir`: 101 bins (the default) fitted to the data; `histc` gets the edges of the"
  print "  same bins, computed beforehand and untimed, while `zudir` also fits its grid (a"
  print "  pass for the minimum, maximum and mean)."
  print "- `centroidpass`: points around k centres (spread 0.1), starting centres k of the"
  print "  points. The Octave step: `D = sum(CX.^2, 1)' - 2*(CX'*X)`, `min(D, [], 1)`,"
  print "  `accumarray` for the counts, `X*sparse(1:n, idx, 1, n, k)` for the sums."
  print "- `zonefuse`: regions on a grid, each adjacent to its right, lower and lower-right"
  print "  neighbours, both directions listed (about 6 pairs per region), similarities"
  print "  uniform in [0, 1], sizes 100 to 600; the scale values spread geometrically over"
  print "  100 to 30000 (one value: 1732). Both sides must give the same labels before any"
  print "  timing."
}
