// Threshold merging of a region adjacency graph.
//
// The disjoint-set forest `universe`, the weighted `edge` with its ordering,
// `segment_graph`, which visits the edges from the lowest weight to the
// highest and joins two segments when the weight is no larger than the
// threshold of either, and `region_merger`, the working state for merging
// one graph at many scale values (zonefuse_core.h drives it). Pure
// computation: no host calls, no output, no global or static state, so it
// builds and runs without the MATLAB host.
//
// Counts and indices are 32-bit signed everywhere. Region sizes are 32-bit
// signed as given, and set sizes (sums of them) 64-bit, so that no union
// can overflow whatever the sizes. Nothing here checks an index or a count:
// the caller keeps the preconditions stated below. A failed allocation
// leaves as std::bad_alloc, with everything allocated here already released.
#ifndef ZONEFUSE_SEGMENT_GRAPH_H
#define ZONEFUSE_SEGMENT_GRAPH_H

#include <cstdint>
#include <memory>

// One element of the forest; its index is the region's zero-based index.
struct set_node {
  int32_t rank;    // bound on the height of the tree below this node
  int32_t parent;  // index of the parent; a root is its own parent
  int64_t size;    // at a root, the total size of its set
};

// Disjoint-set forest with union by rank. `find` re-points only the node it
// was asked about, so a lookup is one walk up the tree and no second pass.
class universe {
 public:
  // n elements; element i starts as its own set with rank 0 and size 1.
  explicit universe(int32_t element_count);
  // As above, but element i gets sizes[i] as its size; `sizes` must hold
  // `element_count` values and is read only here.
  universe(int32_t element_count, const int32_t *sizes);
  ~universe();
  universe(const universe &) = delete;
  universe &operator=(const universe &) = delete;

  // The root of the set that holds x; x itself is re-pointed at that root,
  // the nodes between them keep their parents.
  int32_t find(int32_t x) {
    int32_t root = x;
    while (nodes[root].parent != root) root = nodes[root].parent;
    nodes[x].parent = root;
    return root;
  }

  // Merges the sets whose distinct roots are x and y. The root of higher
  // rank stays root; on equal ranks y becomes the root and its rank grows.
  void join(int32_t x, int32_t y) {
    if (nodes[x].rank > nodes[y].rank) {
      nodes[y].parent = x;
      nodes[x].size += nodes[y].size;
    } else {
      nodes[x].parent = y;
      nodes[y].size += nodes[x].size;
      if (nodes[x].rank == nodes[y].rank) nodes[y].rank += 1;
    }
    set_count -= 1;
  }

  // The size field of x; the size of its set when x is a root.
  int64_t size(int32_t x) const { return nodes[x].size; }

  set_node *nodes;    // one per element, owned
  int32_t set_count;  // number of disjoint sets, current after every join
};

// An undirected edge between two regions with its dissimilarity.
struct edge {
  float weight;
  int32_t region_a;
  int32_t region_b;
};

// Ascending weight by IEEE less-than: false when either weight is NaN, and
// +0 and -0 compare equal. The endpoints play no part.
inline bool operator<(const edge &a, const edge &b) { return a.weight < b.weight; }

// Sorts the first `edge_count` edges by weight, stably: edges of equal weight
// (+0 and -0 included) keep their order, so the result is the one a stable
// comparison sort by operator< gives. NaN weights go to the ends, those with
// the sign bit clear after +Inf and those with it set before -Inf. An array
// already in that order is left as it is after one look at it; otherwise the
// sort takes `edge_count` edges of scratch memory.
void sort_edges(edge *edges, int32_t edge_count);

// The same sort with scratch memory of the caller's: `scratch` holds room for
// `edge_count` edges. Returns `edges` or `scratch`, whichever holds the
// sorted edges; the other holds no meaningful order.
edge *sort_edges(edge *edges, edge *scratch, int32_t edge_count);

// True when the first `edge_count` edges are in the order sort_edges gives.
bool edges_sorted(const edge *edges, int32_t edge_count);

// True when two edges join the same two regions, in either order, with
// equal weights (by ==, so +0 equals -0 and a NaN weight equals nothing).
inline bool same_edge(const edge &x, const edge &y) {
  return x.weight == y.weight &&
         ((x.region_a == y.region_a && x.region_b == y.region_b) ||
          (x.region_a == y.region_b && x.region_b == y.region_a));
}

// Drops from sorted edges those that can change nothing in either pass:
// an edge from a region to itself (its endpoints are always in one set),
// and an edge equal (same_edge) to the last edge kept before it. After that
// earlier edge the two regions are in one set, or the earlier edge changed
// nothing and this one, meeting the same sets, thresholds and sizes, changes
// nothing either. The rest keep their order; returns their count.
int32_t drop_idle_edges(edge *edges, int32_t edge_count);

// The forest and thresholds for merging one region graph at one scale value
// after another, in a layout made for speed. Produces the same sets, roots,
// ranks and sizes as a `universe` driven through the same steps; only the
// parents of non-root nodes (which no step reads back) may differ.
//
// Preconditions: `sizes` holds region_count values; the edges are sorted by
// sort_edges and their endpoints lie in 0 .. region_count - 1. Sizes and
// edges stay untouched while the merger lives. find, join_small_sets,
// write_labels and copy_to work on the forest of the latest merge.
class region_merger {
 public:
  // Allocates the working arrays for `region_count` regions and keeps the
  // sizes and the edges to merge along.
  region_merger(int32_t region_count, const int32_t *sizes, const edge *edges,
                int32_t edge_count);
  ~region_merger();
  region_merger(const region_merger &) = delete;
  region_merger &operator=(const region_merger &) = delete;

  // Starts a fresh forest (region i alone, rank 0, size sizes[i]) and merges
  // along the edges in order: an edge whose endpoints lie in different sets
  // joins them (`join` of the two roots, in endpoint order) when its weight
  // is no larger than the threshold of either set. A set's threshold is
  // scale / size at the start and scale / size + weight after the merge that
  // made it, in single precision (the size converted to float first); NaN
  // compares false, so it never merges.
  //
  // With `resume`, the pass may take up the forest that an earlier pass
  // saved instead of starting afresh; with `save`, it saves its own for a
  // later pass at a scale value no lower than this one. The outcome is the
  // same either way (see merge in the source for when, and why).
  void merge(float scale, bool resume = false, bool save = false);

  // One pass over the edges in order: joins the sets of an edge's endpoints
  // (`join` of the two roots, in endpoint order) when they differ and either
  // set is smaller than `min_size`.
  void join_small_sets(int64_t min_size);

  // The root of the set that holds x.
  int32_t find(int32_t x);
  // Writes the root of every region, as a double, to labels[0 .. count - 1].
  void write_labels(double *labels);

  int32_t set_count() const { return set_count_; }
  // Where the latest merge started: 0, or the edge it resumed at.
  int32_t resumed_at() const { return resumed_at_; }
  // Copies rank, parent and size of every node, and the set count.
  void copy_to(universe &forest) const;

 private:
  // What a lookup and the threshold test read, in eight bytes: a node's
  // parent, and at a root the threshold of its set. The rest of a node,
  // needed only when sets join, lives in arrays of its own.
  struct node {
    int32_t parent;   // a root is its own parent
    float threshold;  // read at roots only
  };

  int32_t join(int32_t x, int32_t y);
  void save(int32_t position, float scale);

  int32_t region_count_;
  int32_t set_count_;
  const int32_t *sizes_;
  const edge *edges_;
  int32_t edge_count_;
  bool sizes_positive_;     // every size > 0
  bool sizes_nonnegative_;  // every size >= 0: no set ever shrinks
  std::unique_ptr<node[]> nodes_;
  std::unique_ptr<uint8_t[]> ranks_;      // union by rank keeps ranks below 32
  std::unique_ptr<int64_t[]> set_sizes_;  // at a root, the size of its set
  std::unique_ptr<uint8_t[]> small_;  // per region: its set is small as the sweep starts
  // The forest saved by the latest merge that saved, as it was at the first
  // edge whose test failed (or after the last edge when none did), and that
  // edge; allocated by the first merge that saves. made_by_ holds, at a
  // root of rank > 0, the weight of the merge that made it: the weights
  // are written by saving merges up to their first failure, so they stay
  // those of the saved forest.
  std::unique_ptr<node[]> saved_nodes_;
  std::unique_ptr<uint8_t[]> saved_ranks_;
  std::unique_ptr<int64_t[]> saved_sizes_;
  std::unique_ptr<float[]> made_by_;
  int32_t saved_set_count_;
  int32_t saved_position_;
  float saved_scale_;
  bool saved_;
  int32_t resumed_at_;
};

// Sorts the first `edge_count` entries of `edges` with sort_edges, builds a
// forest of `region_count` elements with the given sizes and merges along
// the sorted edges as region_merger::merge describes. Returns the forest,
// which the caller deletes; the edges stay sorted for the caller.
//
// Preconditions: region_count >= 0, edge_count >= 0, `sizes` holds
// region_count values, and every endpoint lies in 0 .. region_count - 1.
universe *segment_graph(int32_t region_count, int32_t edge_count, edge *edges,
                        float scale, const int32_t *sizes);

#endif  // ZONEFUSE_SEGMENT_GRAPH_H
