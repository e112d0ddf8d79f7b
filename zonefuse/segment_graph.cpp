// Threshold merging: the forest, the edge sort and the merging passes.
#include "segment_graph.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// An order-preserving unsigned key of a weight: keys compare as the weights
// do under IEEE less-than, +0 and -0 give the same key, and NaNs land past
// the infinities on the side of their sign bit.
inline uint32_t weight_key(float weight) {
  uint32_t bits = 0;
  std::memcpy(&bits, &weight, sizeof bits);
  if (bits == 0x80000000u) bits = 0;  // -0 ranks with +0
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

// Below this many edges an insertion sort beats the radix passes.
constexpr int32_t kInsertionSortLimit = 48;

void insertion_sort(edge *edges, int32_t edge_count) {
  for (int32_t i = 1; i < edge_count; ++i) {
    const edge moving = edges[i];
    const uint32_t key = weight_key(moving.weight);
    int32_t j = i;
    while (j > 0 && weight_key(edges[j - 1].weight) > key) {
      edges[j] = edges[j - 1];
      --j;
    }
    edges[j] = moving;
  }
}

// Least-significant-digit radix sort on the weight keys, one byte per pass.
// Each pass is stable, so the whole sort is. Passes on a byte that all keys
// share are skipped.
void radix_sort(edge *edges, int32_t edge_count) {
  const auto n = static_cast<size_t>(edge_count);
  std::unique_ptr<edge[]> scratch(new edge[n]);
  uint32_t counts[4][256] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = weight_key(edges[i].weight);
    ++counts[0][key & 0xFFu];
    ++counts[1][(key >> 8) & 0xFFu];
    ++counts[2][(key >> 16) & 0xFFu];
    ++counts[3][key >> 24];
  }
  edge *from = edges;
  edge *to = scratch.get();
  const uint32_t first_key = weight_key(edges[0].weight);
  for (int digit = 0; digit < 4; ++digit) {
    const int shift = 8 * digit;
    uint32_t *count = counts[digit];
    if (count[(first_key >> shift) & 0xFFu] == n) continue;
    uint32_t offset = 0;
    for (int b = 0; b < 256; ++b) {
      const uint32_t c = count[b];
      count[b] = offset;
      offset += c;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t bucket = (weight_key(from[i].weight) >> shift) & 0xFFu;
      to[count[bucket]++] = from[i];
    }
    edge *swap = from;
    from = to;
    to = swap;
  }
  if (from != edges) std::memcpy(edges, from, n * sizeof(edge));
}

// Sign bit set in a parent field during a merging pass: the node belongs to
// a frozen set, and the lower bits still name a node of that set.
constexpr int32_t kFrozen = INT32_MIN;

// How far ahead of the edge being merged its endpoints are asked for.
constexpr int32_t kPrefetchDistance = 16;

}  // namespace

universe::universe(int32_t element_count)
    : nodes(new set_node[static_cast<size_t>(element_count)]), set_count(element_count) {
  for (int32_t i = 0; i < element_count; ++i) nodes[i] = set_node{0, i, 1};
}

universe::universe(int32_t element_count, const int32_t *sizes)
    : nodes(new set_node[static_cast<size_t>(element_count)]), set_count(element_count) {
  for (int32_t i = 0; i < element_count; ++i) nodes[i] = set_node{0, i, sizes[i]};
}

universe::~universe() { delete[] nodes; }

bool edges_sorted(const edge *edges, int32_t edge_count) {
  if (edge_count < 2) return true;
  uint32_t previous = weight_key(edges[0].weight);
  for (int32_t i = 1; i < edge_count; ++i) {
    const uint32_t key = weight_key(edges[i].weight);
    if (key < previous) return false;
    previous = key;
  }
  return true;
}

void sort_edges(edge *edges, int32_t edge_count) {
  // A stable sort leaves a sorted array as it is: look before sorting.
  if (edges_sorted(edges, edge_count)) return;
  if (edge_count <= kInsertionSortLimit) {
    insertion_sort(edges, edge_count);
  } else {
    radix_sort(edges, edge_count);
  }
}

region_merger::region_merger(int32_t region_count)
    : region_count_(region_count), set_count_(region_count) {
  const auto n = static_cast<size_t>(region_count);
  std::unique_ptr<link[]> links(new link[n]);
  std::unique_ptr<tally[]> tallies(new tally[n]);
  std::unique_ptr<uint8_t[]> small(new uint8_t[n]);
  links_ = links.release();
  tallies_ = tallies.release();
  small_ = small.release();
}

region_merger::~region_merger() {
  delete[] links_;
  delete[] tallies_;
  delete[] small_;
}

void region_merger::join(int32_t x, int32_t y, float weight, float scale) {
  int32_t root = y;
  if (tallies_[x].rank > tallies_[y].rank) {
    links_[y].parent = x;
    tallies_[x].size += tallies_[y].size;
    root = x;
  } else {
    links_[x].parent = y;
    tallies_[y].size += tallies_[x].size;
    if (tallies_[x].rank == tallies_[y].rank) tallies_[y].rank += 1;
  }
  set_count_ -= 1;
  const float share = scale / static_cast<float>(tallies_[root].size);
  links_[root].threshold = share + weight;
}

// The merging pass. Besides the plain steps it skips, without any lookup,
// every edge that touches a frozen set. A root whose threshold is below the
// weight of the edge being visited is frozen: every later edge weighs at
// least as much (the edges are sorted), so its threshold test fails from now
// on, it never joins again, and every later edge with an endpoint in its set
// either stays inside the set or fails that test. Frozen roots, and the
// start nodes of lookups that reached one, carry kFrozen in their parent
// field; the flag is cleared at the end, when every flagged node points at
// its root.
void region_merger::merge(const int32_t *sizes, const edge *edges, int32_t edge_count,
                          float scale) {
  link *const links = links_;
  for (int32_t i = 0; i < region_count_; ++i) {
    links[i].parent = i;
    links[i].threshold = scale / static_cast<float>(sizes[i]);
    tallies_[i] = tally{0, sizes[i]};
  }
  set_count_ = region_count_;

  for (int32_t i = 0; i < edge_count; ++i) {
    if (i + kPrefetchDistance < edge_count) {
      __builtin_prefetch(&links[edges[i + kPrefetchDistance].region_a]);
      __builtin_prefetch(&links[edges[i + kPrefetchDistance].region_b]);
    }
    const int32_t a = edges[i].region_a;
    const int32_t b = edges[i].region_b;
    int32_t ra = links[a].parent;
    int32_t rb = links[b].parent;
    if ((ra | rb) < 0) continue;  // an endpoint in a frozen set
    // Walk up to the roots; most nodes point at theirs already.
    int32_t up = links[ra].parent;
    if (up != ra) {
      while (up >= 0 && up != ra) {
        ra = up;
        up = links[ra].parent;
      }
      if (up < 0) {
        links[a].parent = up;
        continue;
      }
      links[a].parent = ra;
    }
    up = links[rb].parent;
    if (up != rb) {
      while (up >= 0 && up != rb) {
        rb = up;
        up = links[rb].parent;
      }
      if (up < 0) {
        links[b].parent = up;
        continue;
      }
      links[b].parent = rb;
    }
    if (ra == rb) continue;
    const float weight = edges[i].weight;
    const float ta = links[ra].threshold;
    const float tb = links[rb].threshold;
    if (weight <= ta && weight <= tb) {
      join(ra, rb, weight, scale);
    } else {
      if (ta < weight) links[ra].parent = links[a].parent = ra | kFrozen;
      if (tb < weight) links[rb].parent = links[b].parent = rb | kFrozen;
    }
  }
  for (int32_t i = 0; i < region_count_; ++i) links[i].parent &= INT32_MAX;
}

int32_t region_merger::find(int32_t x) {
  int32_t root = links_[x].parent;
  if (links_[root].parent != root) {
    do root = links_[root].parent;
    while (links_[root].parent != root);
    links_[x].parent = root;
  }
  return root;
}

// Sets that are not small when the pass starts never become small, so an
// edge between two of them never joins anything: only edges with an
// endpoint in a set small at the start are looked at.
void region_merger::join_small_sets(const edge *edges, int32_t edge_count, int32_t min_size) {
  int32_t small_count = 0;
  for (int32_t l = 0; l < region_count_; ++l) {
    const int32_t root = find(l);
    const bool small = tallies_[root].size < min_size;
    small_[l] = small ? 1 : 0;
    small_count += small ? 1 : 0;
  }
  if (small_count == 0) return;
  for (int32_t i = 0; i < edge_count; ++i) {
    const int32_t a = edges[i].region_a;
    const int32_t b = edges[i].region_b;
    if ((small_[a] | small_[b]) == 0) continue;
    const int32_t ra = find(a);
    const int32_t rb = find(b);
    if (ra != rb && (tallies_[ra].size < min_size || tallies_[rb].size < min_size)) {
      if (tallies_[ra].rank > tallies_[rb].rank) {
        links_[rb].parent = ra;
        tallies_[ra].size += tallies_[rb].size;
      } else {
        links_[ra].parent = rb;
        tallies_[rb].size += tallies_[ra].size;
        if (tallies_[ra].rank == tallies_[rb].rank) tallies_[rb].rank += 1;
      }
      set_count_ -= 1;
    }
  }
}

void region_merger::write_labels(double *labels) {
  for (int32_t l = 0; l < region_count_; ++l) labels[l] = static_cast<double>(find(l));
}

void region_merger::copy_to(universe &forest) const {
  for (int32_t i = 0; i < region_count_; ++i)
    forest.nodes[i] = set_node{tallies_[i].rank, links_[i].parent, tallies_[i].size};
  forest.set_count = set_count_;
}

universe *segment_graph(int32_t region_count, int32_t edge_count, edge *edges, float scale,
                        const int32_t *sizes) {
  sort_edges(edges, edge_count);
  std::unique_ptr<universe> forest(new universe(region_count, sizes));
  region_merger merger(region_count);
  merger.merge(sizes, edges, edge_count, scale);
  merger.copy_to(*forest);
  return forest.release();
}
