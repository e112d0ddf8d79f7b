// A literal, line-by-line implementation of the region merging, for
// differential tests and as the "literal" side of the benchmark.
//
// Every scale value sorts the edge array with std::stable_sort by the weight
// ordering, builds a fresh forest, merges along the edges, runs the
// small-region sweep and writes the root of every region. No input checks:
// callers pass well-formed data (region numbers 1..R, R sizes that truncate
// to ints, no NaN similarity).
//
// Set sizes are ints, as in the steps this follows; a union whose size
// passes INT_MAX overflows them. `Size` = long long gives the same steps
// with 64-bit set sizes (as the plug-in keeps them), for inputs whose sizes
// add up past the 32-bit range.
#ifndef TESTS_ZONEFUSE_LITERAL_ZONEFUSE_HPP
#define TESTS_ZONEFUSE_LITERAL_ZONEFUSE_HPP

#include <algorithm>
#include <cstdint>
#include <vector>

namespace literal_zonefuse {

template <typename Size>
struct basic_set_node {
  int rank;
  int parent;
  Size size;
};

template <typename Size>
class basic_universe {
 public:
  basic_universe(int elements, int *sizes)
      : nodes(new basic_set_node<Size>[elements]), set_count(elements) {
    for (int i = 0; i < elements; i++) {
      nodes[i].rank = 0;
      nodes[i].size = sizes[i];
      nodes[i].parent = i;
    }
  }
  ~basic_universe() { delete[] nodes; }
  basic_universe(const basic_universe &) = delete;
  basic_universe &operator=(const basic_universe &) = delete;

  int find(int x) {
    int y = x;
    while (y != nodes[y].parent) y = nodes[y].parent;
    nodes[x].parent = y;
    return y;
  }

  void join(int x, int y) {
    if (nodes[x].rank > nodes[y].rank) {
      nodes[y].parent = x;
      nodes[x].size += nodes[y].size;
    } else {
      nodes[x].parent = y;
      nodes[y].size += nodes[x].size;
      if (nodes[x].rank == nodes[y].rank) nodes[y].rank++;
    }
    set_count--;
  }

  Size size(int x) const { return nodes[x].size; }

  basic_set_node<Size> *nodes;
  int set_count;
};

using set_node = basic_set_node<int>;
using universe = basic_universe<int>;

struct edge {
  float weight;
  int region_a;
  int region_b;
};

inline bool operator<(const edge &a, const edge &b) { return a.weight < b.weight; }

template <typename Size = int>
basic_universe<Size> *segment_graph(int region_count, int edge_count, edge *edges,
                                    float scale, int *sizes) {
  std::stable_sort(edges, edges + edge_count);
  basic_universe<Size> *u = new basic_universe<Size>(region_count, sizes);
  float *threshold = new float[region_count];
  for (int i = 0; i < region_count; i++) threshold[i] = scale / (float)u->size(i);
  for (int i = 0; i < edge_count; i++) {
    edge *pedge = &edges[i];
    int a = u->find(pedge->region_a);
    int b = u->find(pedge->region_b);
    if (a != b) {
      if ((pedge->weight <= threshold[a]) && (pedge->weight <= threshold[b])) {
        u->join(a, b);
        a = u->find(a);
        threshold[a] = scale / (float)u->size(a) + pedge->weight;
      }
    }
  }
  delete[] threshold;
  return u;
}

constexpr int min_region_size = 300;

// The gateway's steps 3 to 9 on column-major data: `pairs` holds nadj rows
// and two columns, `similarity` at least nadj values, `sizes` at least R.
// Returns the R x scale_count labels, column-major.
template <typename Size = int>
std::vector<double> labels(const double *pairs, int nadj, const double *similarity,
                           double numSuperpixel, const double *scales, int scale_count,
                           const double *sizes) {
  const int R = (int)numSuperpixel;
  std::vector<int> size_array(R);
  for (int i = 0; i < R; i++) size_array[i] = (int)sizes[i];
  std::vector<double> out((size_t)R * (size_t)scale_count, 0.0);
  std::vector<edge> edges(nadj);
  for (int i = 0; i < nadj; i++) {
    edges[i].region_a = (int)(pairs[i] - 1.0);
    edges[i].region_b = (int)(pairs[i + nadj] - 1.0);
    edges[i].weight = (float)(1.0 - similarity[i]);
  }
  size_t running = 0;
  for (int k = 0; k < scale_count; k++) {
    basic_universe<Size> *u = segment_graph<Size>(R, nadj, edges.data(), (float)scales[k],
                                                  size_array.data());
    for (int i = 0; i < nadj; i++) {
      int a = u->find(edges[i].region_a);
      int b = u->find(edges[i].region_b);
      if ((a != b) && ((u->size(a) < min_region_size) || (u->size(b) < min_region_size)))
        u->join(a, b);
    }
    for (int l = 0; l < R; l++) out[running++] = (double)u->find(l);
    delete u;
  }
  return out;
}

}  // namespace literal_zonefuse

#endif  // TESTS_ZONEFUSE_LITERAL_ZONEFUSE_HPP
