# The chart of the performance report, from the data files perf/report.awk
# writes (one block per line of the chart, its title first).
#   gnuplot -e "dir='build/perf'; subtitle='...'" perf/chart.gp   -> dir/perf.png
if (!exists("dir")) dir = "build/perf"
if (!exists("subtitle")) subtitle = ""

set terminal pngcairo size 1400,1050 font "DejaVu Sans,11" noenhanced
set output dir."/perf.png"
set datafile missing "?"
# Colours that stay apart on white.
array colours[8] = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf"]
do for [i=1:8] { set linetype i lc rgb colours[i] }
set linetype cycle 8

blocks(file) = system("grep -c '^\"' ".file." 2>/dev/null || echo 0") + 0
octave = dir."/chart_octave.dat"
speedup = dir."/chart_zonefuse_speedup.dat"
times = dir."/chart_zonefuse_time.dat"

set multiplot title "Plug-ins against what users would run instead".(subtitle eq "" ? "" : "\n".subtitle)
set logscale xy
# The data's own x range, a little room on each side.
set autoscale xfix
set offsets graph 0.04, graph 0.04, 0, 0
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key top left Left reverse box opaque samplen 2

# Top: each plug-in, called from Octave, against the Octave alternative.
set origin 0, 0.47
set size 1, 0.49
set title "Called from Octave: the alternative's time / the plug-in's time (median; above 1: plug-in faster)"
set xlabel "elements (points for centroidpass)"
set ylabel "ratio"
set format x "1e%T"
set format y "%g"
set key outside right top
n = blocks(octave)
if (n > 0) {
  plot for [i=0:n-1] octave index i using 1:2 with linespoints lw 2 pt 7 ps 1.1 title columnheader(1), \
       1 with lines dt 2 lc rgb "#888888" notitle
}

# Bottom left: zonefuse against the literal implementation, by region count.
set origin 0, 0
set size 0.5, 0.47
set title "zonefuse: literal time / zonefuse time (median)"
set xlabel "regions"
set ylabel "ratio"
set yrange [1:20]
set key inside top left
n = blocks(speedup)
if (n > 0) {
  plot for [i=0:n-1] speedup index i using 1:2 with linespoints lw 2 pt 7 title columnheader(1), \
       1 with lines dt 2 lc rgb "#888888" notitle
}

# Bottom right: zonefuse's time as the scale values grow; literal dashed.
set origin 0.5, 0
set size 0.5, 0.47
set title "zonefuse time per call by scale values (solid: zonefuse, dashed: literal)"
set xlabel "scale values"
set ylabel "seconds"
set format x "%g"
set xtics (1, 2, 4, 8, 16, 32)
set format y "1e%T"
set yrange [*:*]
set key inside top left
n = blocks(times)
if (n > 0) {
  plot for [i=0:n-1] times index i using 1:2 with linespoints lw 2 pt 7 lc i+1 title columnheader(1), \
       for [i=0:n-1] times index i using 1:3 with linespoints dt 2 lw 1 pt 6 lc i+1 notitle
}
unset multiplot
