// Threshold merging: the forest, the edge sort and the merging passes.
#include "segment_graph.h"

#include <cmath>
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

// Least-significant-digit radix sort on the weight keys, in passes of
// kBits bits from the lowest digit up, between `edges` and `scratch`; returns
// the one that holds the result. Each pass is stable, so the whole sort is.
// Passes on a digit that all keys share are skipped.
template <int kBits>
edge *radix_sort(edge *edges, edge *scratch, size_t n) {
  constexpr int kDigits = (32 + kBits - 1) / kBits;
  constexpr uint32_t kBuckets = uint32_t{1} << kBits;
  constexpr uint32_t kMask = kBuckets - 1;
  std::unique_ptr<uint32_t[]> counts(new uint32_t[kDigits * kBuckets]());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t key = weight_key(edges[i].weight);
    for (int digit = 0; digit < kDigits; ++digit)
      ++counts[digit * kBuckets + ((key >> (digit * kBits)) & kMask)];
  }
  edge *from = edges;
  edge *to = scratch;
  const uint32_t first_key = weight_key(edges[0].weight);
  for (int digit = 0; digit < kDigits; ++digit) {
    const int shift = digit * kBits;
    uint32_t *count = counts.get() + digit * kBuckets;
    if (count[(first_key >> shift) & kMask] == n) continue;
    uint32_t offset = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      const uint32_t c = count[b];
      count[b] = offset;
      offset += c;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint32_t bucket = (weight_key(from[i].weight) >> shift) & kMask;
      to[count[bucket]++] = from[i];
    }
    edge *swap = from;
    from = to;
    to = swap;
  }
  return from;
}

// For arrays far larger than the caches: one pass deals the edges into
// buckets by the high 16 bits of their keys (stably, from `edges` into
// `scratch`), then each bucket, small enough to stay in cache whatever the
// spread of the weights but a few, is sorted on its own by the low 16 bits:
// by insertion when short, else by two 8-bit passes there and back between
// the bucket's place in `scratch` and its place in `edges`. One pass over
// memory fewer than two 16-bit passes, and no scattering of a whole array
// by its lowest digit. The result is in `scratch`, which it returns.
edge *bucket_sort(edge *edges, edge *scratch, size_t n) {
  constexpr uint32_t kBuckets = 65536;
  std::unique_ptr<uint32_t[]> starts(new uint32_t[kBuckets + 1]());
  for (size_t i = 0; i < n; ++i) ++starts[weight_key(edges[i].weight) >> 16];
  uint32_t offset = 0;
  for (uint32_t b = 0; b <= kBuckets; ++b) {
    const uint32_t c = starts[b];
    starts[b] = offset;
    offset += c;
  }
  {
    std::unique_ptr<uint32_t[]> next(new uint32_t[kBuckets]);
    std::memcpy(next.get(), starts.get(), kBuckets * sizeof(uint32_t));
    for (size_t i = 0; i < n; ++i) {
      const uint32_t bucket = weight_key(edges[i].weight) >> 16;
      scratch[next[bucket]++] = edges[i];
    }
  }
  uint32_t low[256], high[256];
  for (uint32_t b = 0; b < kBuckets; ++b) {
    const uint32_t begin = starts[b];
    const uint32_t count = starts[b + 1] - begin;
    edge *const bucket = scratch + begin;
    if (count <= static_cast<uint32_t>(kInsertionSortLimit)) {
      insertion_sort(bucket, static_cast<int32_t>(count));
      continue;
    }
    edge *const spare = edges + begin;
    std::memset(low, 0, sizeof low);
    std::memset(high, 0, sizeof high);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t key = weight_key(bucket[i].weight);
      ++low[key & 0xFFu];
      ++high[(key >> 8) & 0xFFu];
    }
    uint32_t low_offset = 0, high_offset = 0;
    for (int d = 0; d < 256; ++d) {
      const uint32_t l = low[d], h = high[d];
      low[d] = low_offset;
      high[d] = high_offset;
      low_offset += l;
      high_offset += h;
    }
    for (uint32_t i = 0; i < count; ++i)
      spare[low[weight_key(bucket[i].weight) & 0xFFu]++] = bucket[i];
    for (uint32_t i = 0; i < count; ++i)
      bucket[high[(weight_key(spare[i].weight) >> 8) & 0xFFu]++] = spare[i];
  }
  return scratch;
}

// From this many edges on, the sort takes 16-bit digits, and from the
// second, buckets by the high 16 bits.
constexpr int32_t kWideDigitsFrom = 1 << 17;
constexpr int32_t kBucketsFrom = 1 << 20;

// Sign bit set in a parent field during a merging pass: the node belongs to
// a frozen set, and the lower bits still name a node of that set.
constexpr int32_t kFrozen = INT32_MIN;

// How far ahead of the edge being merged its endpoints are asked for.
constexpr int32_t kPrefetchDistance = 16;
constexpr int32_t kParentPrefetchDistance = 8;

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

edge *sort_edges(edge *edges, edge *scratch, int32_t edge_count) {
  // A stable sort leaves a sorted array as it is: look before sorting.
  if (edges_sorted(edges, edge_count)) return edges;
  const auto n = static_cast<size_t>(edge_count);
  if (edge_count <= kInsertionSortLimit) {
    insertion_sort(edges, edge_count);
    return edges;
  }
  if (edge_count < kWideDigitsFrom) return radix_sort<11>(edges, scratch, n);
  if (edge_count < kBucketsFrom) return radix_sort<16>(edges, scratch, n);
  return bucket_sort(edges, scratch, n);
}

void sort_edges(edge *edges, int32_t edge_count) {
  if (edges_sorted(edges, edge_count)) return;
  const auto n = static_cast<size_t>(edge_count);
  std::unique_ptr<edge[]> scratch(new edge[n]);
  const edge *sorted = sort_edges(edges, scratch.get(), edge_count);
  if (sorted != edges) std::memcpy(edges, sorted, n * sizeof(edge));
}

int32_t drop_idle_edges(edge *edges, int32_t edge_count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < edge_count; ++i) {
    const edge e = edges[i];
    if (e.region_a == e.region_b) continue;
    if (kept > 0 && same_edge(edges[kept - 1], e)) continue;
    edges[kept++] = e;
  }
  return kept;
}

region_merger::region_merger(int32_t region_count, const int32_t *sizes,
                             const edge *edges, int32_t edge_count)
    : region_count_(region_count),
      set_count_(region_count),
      sizes_(sizes),
      edges_(edges),
      edge_count_(edge_count),
      sizes_positive_(true),
      sizes_nonnegative_(true),
      nodes_(new node[static_cast<size_t>(region_count)]),
      ranks_(new uint8_t[static_cast<size_t>(region_count)]),
      set_sizes_(new int64_t[static_cast<size_t>(region_count)]),
      saved_set_count_(0),
      saved_position_(0),
      saved_scale_(0.0f),
      saved_(false),
      resumed_at_(0) {
  for (int32_t i = 0; i < region_count; ++i) {
    sizes_positive_ = sizes_positive_ && sizes[i] > 0;
    sizes_nonnegative_ = sizes_nonnegative_ && sizes[i] >= 0;
  }
}

region_merger::~region_merger() = default;

// The forest's join of two distinct roots; returns the root of the union.
// The root of higher rank stays root, the second on equal ranks, whose rank
// then grows by one: written without branches, as the outcome is as good as
// random.
int32_t region_merger::join(int32_t x, int32_t y) {
  set_count_ -= 1;
  node *const nodes = nodes_.get();
  uint8_t *const ranks = ranks_.get();
  const uint8_t rx = ranks[x];
  const uint8_t ry = ranks[y];
  const bool x_stays = rx > ry;
  const int32_t root = x_stays ? x : y;
  const int32_t child = x_stays ? y : x;
  nodes[child].parent = root;
  set_sizes_[root] = set_sizes_[x] + set_sizes_[y];
  ranks[root] = static_cast<uint8_t>((x_stays ? rx : ry) + (rx == ry ? 1 : 0));
  return root;
}

void region_merger::save(int32_t position, float scale) {
  const auto n = static_cast<size_t>(region_count_);
  if (!saved_nodes_) saved_nodes_.reset(new node[n]);
  if (!saved_ranks_) saved_ranks_.reset(new uint8_t[n]);
  if (!saved_sizes_) saved_sizes_.reset(new int64_t[n]);
  std::memcpy(saved_sizes_.get(), set_sizes_.get(), n * sizeof(int64_t));
  std::memcpy(saved_nodes_.get(), nodes_.get(), n * sizeof(node));
  std::memcpy(saved_ranks_.get(), ranks_.get(), n);
  saved_set_count_ = set_count_;
  saved_position_ = position;
  saved_scale_ = scale;
  saved_ = true;
}

// The merging pass.
//
// Frozen sets. Besides the plain steps the pass skips, without any lookup,
// every edge that touches a frozen set. A root whose threshold is below the
// weight of the edge being visited is frozen: every later edge weighs at
// least as much (the edges are sorted), so its threshold test fails from now
// on, it never joins again, and every later edge with an endpoint in its set
// either stays inside the set or fails that test. Frozen roots, and the
// start nodes of lookups that reached one, carry kFrozen in their parent
// field; the flag is cleared at the end, when every flagged node points at
// its root.
//
// Resuming. Up to the first edge whose test fails, a pass at scale p joins
// at every edge between two sets. A pass at a scale c >= p, from the same
// forest, has thresholds no lower than those at p, root by root: the
// quotient c / size is no lower (sizes positive, both scales finite, and
// rounding keeps the order), and so is the sum with the weight that made
// the set. So it joins at the same edges, the same way, and reaches that
// first failing edge with the same forest. The pass at p saves its forest
// there (with the weight that made each set, to rebuild the thresholds at
// c), and a pass at c takes it up from that edge. No set is frozen before
// the first failure, so the saved forest carries no flags.
void region_merger::merge(float scale, bool resume, bool save_forest) {
  node *const nodes = nodes_.get();
  const edge *const edges = edges_;
  const int32_t edge_count = edge_count_;
  const bool resumable = sizes_positive_ && std::isfinite(scale);
  const bool saving = save_forest && resumable;
  if (saving && !made_by_) made_by_.reset(new float[static_cast<size_t>(region_count_)]);
  float *const made_by = made_by_.get();
  int32_t start = 0;
  if (resume && resumable && saved_ && saved_scale_ <= scale) {
    std::memcpy(ranks_.get(), saved_ranks_.get(), static_cast<size_t>(region_count_));
    std::memcpy(set_sizes_.get(), saved_sizes_.get(), static_cast<size_t>(region_count_) * 8);
    for (int32_t i = 0; i < region_count_; ++i) {
      node v = saved_nodes_[i];
      if (v.parent == i) {
        const float share = scale / static_cast<float>(set_sizes_[i]);
        v.threshold = ranks_[i] == 0 ? share : share + made_by_[i];
      }
      nodes[i] = v;
    }
    set_count_ = saved_set_count_;
    start = saved_position_;
  } else {
    for (int32_t i = 0; i < region_count_; ++i) {
      const int64_t size = sizes_[i];
      nodes[i] = node{i, scale / static_cast<float>(size)};
      set_sizes_[i] = size;
    }
    std::memset(ranks_.get(), 0, static_cast<size_t>(region_count_));
    set_count_ = region_count_;
  }
  resumed_at_ = start;
  saved_ = false;
  bool failed = false;

  for (int32_t i = start; i < edge_count; ++i) {
    if (i + kPrefetchDistance < edge_count) {
      __builtin_prefetch(&nodes[edges[i + kPrefetchDistance].region_a]);
      __builtin_prefetch(&nodes[edges[i + kPrefetchDistance].region_b]);
    }
    if (i + kParentPrefetchDistance < edge_count) {
      // Their parents, most often the roots, whose sizes a join reads.
      const int32_t pa = nodes[edges[i + kParentPrefetchDistance].region_a].parent & INT32_MAX;
      const int32_t pb = nodes[edges[i + kParentPrefetchDistance].region_b].parent & INT32_MAX;
      __builtin_prefetch(&nodes[pa]);
      __builtin_prefetch(&nodes[pb]);
      __builtin_prefetch(&set_sizes_[pa]);
      __builtin_prefetch(&set_sizes_[pb]);
    }
    const int32_t a = edges[i].region_a;
    const int32_t b = edges[i].region_b;
    int32_t ra = nodes[a].parent;
    int32_t rb = nodes[b].parent;
    if ((ra | rb) < 0) continue;  // an endpoint in a frozen set
    // Walk up to the roots; most nodes point at theirs already.
    int32_t up = nodes[ra].parent;
    if (up != ra) {
      while (up >= 0 && up != ra) {
        ra = up;
        up = nodes[ra].parent;
      }
      if (up < 0) {
        nodes[a].parent = up;
        continue;
      }
      nodes[a].parent = ra;
    }
    up = nodes[rb].parent;
    if (up != rb) {
      while (up >= 0 && up != rb) {
        rb = up;
        up = nodes[rb].parent;
      }
      if (up < 0) {
        nodes[b].parent = up;
        continue;
      }
      nodes[b].parent = rb;
    }
    if (ra == rb) continue;
    const float weight = edges[i].weight;
    const float ta = nodes[ra].threshold;
    const float tb = nodes[rb].threshold;
    if ((weight <= ta) & (weight <= tb)) {
      const int32_t root = join(ra, rb);
      const float share = scale / static_cast<float>(set_sizes_[root]);
      nodes[root].threshold = share + weight;
      if (saving && !failed) made_by[root] = weight;
    } else {
      if (!failed) {
        failed = true;
        if (saving) save(i, scale);
      }
      if (ta < weight) nodes[ra].parent = nodes[a].parent = ra | kFrozen;
      if (tb < weight) nodes[rb].parent = nodes[b].parent = rb | kFrozen;
    }
  }
  if (!failed && saving) save(edge_count, scale);
  for (int32_t i = 0; i < region_count_; ++i) nodes[i].parent &= INT32_MAX;
}

int32_t region_merger::find(int32_t x) {
  node *const nodes = nodes_.get();
  int32_t root = nodes[x].parent;
  if (nodes[root].parent != root) {
    do root = nodes[root].parent;
    while (nodes[root].parent != root);
    nodes[x].parent = root;
  }
  return root;
}

// With no size below zero, sets that are not small when the pass starts
// never become small, so an edge between two of them never joins anything:
// only edges with an endpoint in a set small at the start are looked at.
// A negative size can make a union small, and then every edge is.
void region_merger::join_small_sets(int64_t min_size) {
  const edge *const edges = edges_;
  if (!sizes_nonnegative_) {
    for (int32_t i = 0; i < edge_count_; ++i) {
      const int32_t ra = find(edges[i].region_a);
      const int32_t rb = find(edges[i].region_b);
      if (ra != rb && (set_sizes_[ra] < min_size || set_sizes_[rb] < min_size))
        join(ra, rb);
    }
    return;
  }
  if (!small_) small_.reset(new uint8_t[static_cast<size_t>(region_count_)]);
  uint8_t *const small = small_.get();
  int32_t small_count = 0;
  for (int32_t l = 0; l < region_count_; ++l) {
    const bool is_small = set_sizes_[find(l)] < min_size;
    small[l] = is_small ? 1 : 0;
    small_count += is_small ? 1 : 0;
  }
  if (small_count == 0) return;
  for (int32_t i = 0; i < edge_count_; ++i) {
    const int32_t a = edges[i].region_a;
    const int32_t b = edges[i].region_b;
    if ((small[a] | small[b]) == 0) continue;
    const int32_t ra = find(a);
    const int32_t rb = find(b);
    if (ra != rb && (set_sizes_[ra] < min_size || set_sizes_[rb] < min_size))
      join(ra, rb);
  }
}

void region_merger::write_labels(double *labels) {
  for (int32_t l = 0; l < region_count_; ++l) labels[l] = static_cast<double>(find(l));
}

void region_merger::copy_to(universe &forest) const {
  for (int32_t i = 0; i < region_count_; ++i)
    forest.nodes[i] = set_node{ranks_[i], nodes_[i].parent, set_sizes_[i]};
  forest.set_count = set_count_;
}

universe *segment_graph(int32_t region_count, int32_t edge_count, edge *edges,
                        float scale, const int32_t *sizes) {
  sort_edges(edges, edge_count);
  std::unique_ptr<universe> forest(new universe(region_count, sizes));
  region_merger merger(region_count, sizes, edges, edge_count);
  merger.merge(scale);
  merger.copy_to(*forest);
  return forest.release();
}
