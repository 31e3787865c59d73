#pragma once
// The marker index of the map: a bucket quadtree over fixed-point world coordinates (the world
// is 2^32 units across, see mapmath::toFixed), without Qt.
//
// Every node keeps the count of the items below it, the sums of their coordinates and colours
// and the XOR of their ids. So the cells of one grid level that meet a rectangle come out of the
// aggregates alone, without visiting the items inside them: a repaint costs what is on the
// screen, whatever the number of items. A cell of one item names it through the XOR. An insert,
// a removal or a move walks one path of at most kMaxDepth nodes, and a leaf splits only when it
// holds more than kLeafCapacity items, so a change costs the same at ten items as at a million.
// A removal that empties a branch hands its nodes back for later inserts: every node but the
// root holds an item, so a long-running index that removes as it adds stays bounded.

#include <cstddef>
#include <cstdint>
#include <vector>

class MarkerIndex {
 public:
  // Grid level L has 2^L x 2^L cells; the deepest level that can be asked for.
  static constexpr int kMaxDepth = 21;
  static constexpr uint32_t kLeafCapacity = 64;

  // An inclusive rectangle of fixed-point world coordinates.
  struct Rect {
    uint32_t x0 = 0, y0 = 0, x1 = UINT32_MAX, y1 = UINT32_MAX;
  };

  // What the items of one cell add up to.
  struct Cell {
    uint32_t cellX = 0, cellY = 0;  // at the level asked for
    uint32_t count = 0;
    uint32_t xorIds = 0;  // the id itself when count is 1
    uint64_t sumX = 0, sumY = 0;
    uint64_t sumR = 0, sumG = 0, sumB = 0;
  };

  MarkerIndex();

  // Ids are small numbers chosen by the caller (the index keeps a table by id).
  void insert(uint32_t id, uint32_t x, uint32_t y, uint32_t rgb);
  void remove(uint32_t id);
  void update(uint32_t id, uint32_t x, uint32_t y, uint32_t rgb);
  bool contains(uint32_t id) const;
  uint32_t count() const;
  size_t nodeCount() const { return m_nodes.size(); }  // in use or kept for reuse

  // Appends the non-empty cells of the level (0..kMaxDepth) that meet the rectangle.
  void cellsIn(int level, const Rect& r, std::vector<Cell>& out) const;
  // Appends the ids of the items inside the rectangle.
  void itemsIn(const Rect& r, std::vector<uint32_t>& out) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Item {
    uint32_t id, x, y, rgb;
  };
  struct Sums {
    uint32_t count = 0, xorIds = 0;
    uint64_t sumX = 0, sumY = 0, sumR = 0, sumG = 0, sumB = 0;
    void add(const Item& it);
    void sub(const Item& it);
  };
  // What an insert touches fills the first cache line; a node with no child is a leaf.
  struct alignas(64) Node {
    uint32_t child[4] = {kNone, kNone, kNone, kNone};
    Sums sums;
    uint32_t parent = kNone;
    uint32_t cellX = 0, cellY = 0;
    uint8_t depth = 0;
    std::vector<Item> items;  // leaves only
    bool leaf() const { return (child[0] & child[1] & child[2] & child[3]) == kNone; }
  };
  static_assert(sizeof(uint32_t[4]) + sizeof(Sums) == 64);
  struct Loc {
    uint32_t node = kNone, slot = 0;
  };

  uint32_t newChild(uint32_t parent, int quadrant);
  void freeBranch(uint32_t node);
  void place(uint32_t node, const Item& it);
  void split(uint32_t node);
  void cellsIn(uint32_t node, int level, const Rect& r, std::vector<Cell>& out) const;
  void itemsIn(uint32_t node, const Rect& r, std::vector<uint32_t>& out) const;

  std::vector<Node> m_nodes;
  std::vector<uint32_t> m_freeNodes;
  std::vector<Loc> m_loc;
};
