%ZONEFUSE  Merge a region adjacency graph into coarser segmentations.
%   LABELS = ZONEFUSE(PAIRS, SIMILARITY, NUMSUPERPIXEL, SCALES, SIZES) merges
%   the regions (superpixels) of an over-segmentation, once per scale value:
%   edges are visited from the most to the least similar pair, and an edge
%   joins the two segments it touches when its dissimilarity 1 - SIMILARITY
%   is no larger than the threshold of both (the largest dissimilarity that
%   built the segment plus SCALE / segment size, in single precision). A
%   sweep then joins every segment smaller than 300 to a neighbour, one pass
%   over the edges in the same order.
%
%   Inputs
%     PAIRS          nadj x 2, one-based region numbers of adjacent regions.
%     SIMILARITY     nadj rows (first column used), similarity of each pair.
%     NUMSUPERPIXEL  R, the number of regions (whole, 0 <= R < 2^31).
%     SCALES         any shape; one segmentation per value, column order.
%     SIZES          at least R values: the size of each region (pixels).
%
%   Output
%     LABELS   R x numel(SCALES). Column k holds, for every region, the
%              zero-based index of one region of its segment at SCALES(k)
%              (the root of its set); labels are not renumbered.
%
%   Equal dissimilarities keep their input order, so labels are the same on
%   every build. The Linux build prints three diagnostic lines:
%   "nadj: ...", "m: ..., n: ..." and "numSuperpixel: ..., numSegmentation: ...".
%
%   Errors (every input is checked before anything is allocated or printed)
%     "Error in merging adjacent regions: invalid input"
%         PAIRS without 2 columns, or SIMILARITY with other than nadj rows
%     "Error in merging adjacent regions: <what is wrong>" for the rest:
%         fewer than five inputs; an input that is not a real, full double
%         array; SIMILARITY without columns; NUMSUPERPIXEL not a whole
%         scalar in 0..2^31-1; SIZES too short, negative, not finite, or
%         adding up to more than 2^31-1; region numbers not whole or outside
%         1..NUMSUPERPIXEL; NaN similarities; counts beyond 32 bits; out of
%         memory.
%
%   Example
%     labels = zonefuse([1 2; 2 3], [0.9; 0.2], 3, [0 1000], [400 400 500])
%     % labels = [0 1; 1 1; 2 1]
%
%   See also CENTROIDPASS.
