/*
 * Keeps the quadtree of MarkerIndex. Insert descends from the root, adding the item to each node's
 * sums until a leaf takes it, and splits leaves that pass kLeafCapacity; remove and update climb
 * back from the leaf through parent links. m_loc maps each id to its leaf and slot, so neither
 * needs a search. The queries descend from the root and skip any node that is empty or outside the
 * rectangle. newChild reuses nodes freed by removals before m_nodes grows.
 */
#include "platform/map_index.h"

#include <algorithm>

namespace {

// Bit 31 - depth picks the half at the next level. The x bit is quadrant bit 0 and the y bit is
// bit 1, as newChild expects: at depth 0, x = 0x80000000 and y = 0 give quadrant 1.
int quadrant(int depth, uint32_t x, uint32_t y) {
  const int bit = 31 - depth;
  return static_cast<int>(((x >> bit) & 1u) | (((y >> bit) & 1u) << 1));
}

// Level 0 is handled apart because shifting a 32-bit value by 32 is undefined. Example: level 2, v
// = 0xC0000000 gives cell 3.
uint32_t cellOf(uint32_t v, int level) { return level == 0 ? 0 : v >> (32 - level); }

// Whether the cell (cellX, cellY) of the depth meets the rectangle.
bool meets(uint32_t cellX, uint32_t cellY, int depth, const MarkerIndex::Rect& r) {
  // The span is worked out in 64 bits so that the last cell's end and depth 0's shift by 32 cannot
  // overflow: at depth 0 it is 0..2^32-1.
  const int shift = 32 - depth;
  const uint64_t x0 = uint64_t{cellX} << shift, x1 = ((uint64_t{cellX} + 1) << shift) - 1;
  const uint64_t y0 = uint64_t{cellY} << shift, y1 = ((uint64_t{cellY} + 1) << shift) - 1;
  return x1 >= r.x0 && x0 <= r.x1 && y1 >= r.y0 && y0 <= r.y1;
}

}  // namespace

// Colours are packed 0xRRGGBB. XOR lets sub undo add exactly, so at a count of 1 xorIds is that
// item's id.
void MarkerIndex::Sums::add(const Item& it) {
  ++count;
  xorIds ^= it.id;
  sumX += it.x;
  sumY += it.y;
  sumR += (it.rgb >> 16) & 0xFFu;
  sumG += (it.rgb >> 8) & 0xFFu;
  sumB += it.rgb & 0xFFu;
}

void MarkerIndex::Sums::sub(const Item& it) {
  --count;
  xorIds ^= it.id;
  sumX -= it.x;
  sumY -= it.y;
  sumR -= (it.rgb >> 16) & 0xFFu;
  sumG -= (it.rgb >> 8) & 0xFFu;
  sumB -= it.rgb & 0xFFu;
}

MarkerIndex::MarkerIndex() { m_nodes.emplace_back(); }

uint32_t MarkerIndex::count() const { return m_nodes[0].sums.count; }

bool MarkerIndex::contains(uint32_t id) const {
  return id < m_loc.size() && m_loc[id].node != kNone;
}

// The child's cell is the parent's cell doubled plus the quadrant bits. Its sums start empty, and
// the caller adds the item.
uint32_t MarkerIndex::newChild(uint32_t parent, int q) {
  Node child;
  child.parent = parent;
  child.depth = static_cast<uint8_t>(m_nodes[parent].depth + 1);
  child.cellX = m_nodes[parent].cellX * 2 + static_cast<uint32_t>(q & 1);
  child.cellY = m_nodes[parent].cellY * 2 + static_cast<uint32_t>(q >> 1);
  uint32_t index;
  if (m_freeNodes.empty()) {
    index = static_cast<uint32_t>(m_nodes.size());
    m_nodes.push_back(std::move(child));
  } else {
    index = m_freeNodes.back();
    m_freeNodes.pop_back();
    m_nodes[index] = std::move(child);
  }
  m_nodes[parent].child[q] = index;
  return index;
}

// Unlinks an empty node from its parent; it and the nodes below it go to the free list.
void MarkerIndex::freeBranch(uint32_t node) {
  const Node& n = m_nodes[node];
  // The low bits of the cell give the quadrant in the parent, the inverse of newChild.
  m_nodes[n.parent].child[(n.cellX & 1u) | ((n.cellY & 1u) << 1)] = kNone;
  const size_t first = m_freeNodes.size();
  m_freeNodes.push_back(node);
  // An index loop is needed because each node's children are appended to m_freeNodes while it is
  // walked. The children are then reset in their turn.
  for (size_t i = first; i < m_freeNodes.size(); ++i) {
    Node& f = m_nodes[m_freeNodes[i]];
    for (uint32_t c : f.child)
      if (c != kNone) m_freeNodes.push_back(c);
    f = Node{};
  }
}

void MarkerIndex::place(uint32_t node, const Item& it) {
  auto& items = m_nodes[node].items;
  m_loc[it.id] = {node, static_cast<uint32_t>(items.size())};
  items.push_back(it);
}

// The node keeps its sums, which already cover these items. Having a child, it stops being a leaf.
void MarkerIndex::split(uint32_t node) {
  std::vector<Item> items = std::move(m_nodes[node].items);
  m_nodes[node].items = {};
  const int depth = m_nodes[node].depth;
  for (const Item& it : items) {
    const int q = quadrant(depth, it.x, it.y);
    uint32_t c = m_nodes[node].child[q];
    if (c == kNone) c = newChild(node, q);
    m_nodes[c].sums.add(it);
    place(c, it);
  }
  // All items can land in one child (a ship reporting from one spot): split on down.
  for (int q = 0; q < 4; ++q) {
    const uint32_t c = m_nodes[node].child[q];
    if (c != kNone && m_nodes[c].items.size() > kLeafCapacity && m_nodes[c].depth < kMaxDepth)
      split(c);
  }
}

void MarkerIndex::insert(uint32_t id, uint32_t x, uint32_t y, uint32_t rgb) {
  // The table grows to the largest id plus one.
  if (id >= m_loc.size()) m_loc.resize(size_t{id} + 1);
  if (m_loc[id].node != kNone) return update(id, x, y, rgb);
  const Item it{id, x, y, rgb};
  uint32_t n = 0;
  // Each node on the path takes the item into its sums before a child is chosen. Missing children
  // are made on demand, so an inner node can have fewer than four. Leaves at kMaxDepth never
  // split.
  for (int depth = 0;; ++depth) {
    m_nodes[n].sums.add(it);
    if (m_nodes[n].leaf()) {
      place(n, it);
      if (m_nodes[n].items.size() > kLeafCapacity && depth < kMaxDepth) split(n);
      return;
    }
    const int q = quadrant(depth, x, y);
    uint32_t c = m_nodes[n].child[q];
    if (c == kNone) c = newChild(n, q);
    n = c;
  }
}

void MarkerIndex::remove(uint32_t id) {
  if (!contains(id)) return;
  const Loc at = m_loc[id];
  auto& items = m_nodes[at.node].items;
  const Item it = items[at.slot];
  // Swap-and-pop: the last item fills the hole, and its slot in m_loc is corrected.
  if (at.slot + 1 != items.size()) {
    items[at.slot] = items.back();
    m_loc[items[at.slot].id].slot = at.slot;
  }
  items.pop_back();
  m_loc[id] = {};
  uint32_t emptied = kNone;  // the highest node below the root that this leaves empty
  // Walking up overwrites emptied at each empty node, so it ends at the highest. Freeing that node
  // drops the whole empty branch. The root stays, even at zero.
  for (uint32_t n = at.node; n != kNone; n = m_nodes[n].parent) {
    m_nodes[n].sums.sub(it);
    if (m_nodes[n].sums.count == 0 && n != 0) emptied = n;
  }
  if (emptied != kNone) freeBranch(emptied);
}

void MarkerIndex::update(uint32_t id, uint32_t x, uint32_t y, uint32_t rgb) {
  if (!contains(id)) return insert(id, x, y, rgb);
  const Loc at = m_loc[id];
  Node& leaf = m_nodes[at.node];
  Item& it = leaf.items[at.slot];
  if (it.x == x && it.y == y && it.rgb == rgb) return;
  // A position outside the leaf's cell moves the item through remove and insert. Inside the cell
  // it is rewritten in place, and each ancestor swaps the old share for the new.
  if (cellOf(x, leaf.depth) != leaf.cellX || cellOf(y, leaf.depth) != leaf.cellY) {
    remove(id);
    return insert(id, x, y, rgb);
  }
  const Item old = it;
  it = {id, x, y, rgb};
  for (uint32_t n = at.node; n != kNone; n = m_nodes[n].parent) {
    m_nodes[n].sums.sub(old);
    m_nodes[n].sums.add(it);
  }
}

void MarkerIndex::cellsIn(int level, const Rect& r, std::vector<Cell>& out) const {
  cellsIn(0, std::clamp(level, 0, kMaxDepth), r, out);
}

void MarkerIndex::cellsIn(uint32_t node, int level, const Rect& r, std::vector<Cell>& out) const {
  const Node& n = m_nodes[node];
  if (n.sums.count == 0 || !meets(n.cellX, n.cellY, n.depth, r)) return;
  if (n.depth == level) {
    const Sums& s = n.sums;
    out.push_back({n.cellX, n.cellY, s.count, s.xorIds, s.sumX, s.sumY, s.sumR, s.sumG, s.sumB});
    return;
  }
  if (n.leaf()) {
    // A shallow leaf holds at most kLeafCapacity items: bin them by hand.
    const size_t first = out.size();
    // Items are kept when their cell meets the rectangle, even if the item lies just outside it,
    // as an aggregated node would count them.
    const uint32_t cx0 = cellOf(r.x0, level), cx1 = cellOf(r.x1, level);
    const uint32_t cy0 = cellOf(r.y0, level), cy1 = cellOf(r.y1, level);
    for (const Item& it : n.items) {
      const uint32_t cx = cellOf(it.x, level), cy = cellOf(it.y, level);
      if (cx < cx0 || cx > cx1 || cy < cy0 || cy > cy1) continue;
      // Leaves cover disjoint cells, so only the cells this leaf appended are searched.
      auto cell = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                               [&](const Cell& c) { return c.cellX == cx && c.cellY == cy; });
      if (cell == out.end()) cell = out.insert(out.end(), Cell{cx, cy});
      ++cell->count;
      cell->xorIds ^= it.id;
      cell->sumX += it.x;
      cell->sumY += it.y;
      cell->sumR += (it.rgb >> 16) & 0xFFu;
      cell->sumG += (it.rgb >> 8) & 0xFFu;
      cell->sumB += it.rgb & 0xFFu;
    }
    return;
  }
  for (uint32_t c : n.child)
    if (c != kNone) cellsIn(c, level, r, out);
}

void MarkerIndex::itemsIn(const Rect& r, std::vector<uint32_t>& out) const { itemsIn(0, r, out); }

void MarkerIndex::itemsIn(uint32_t node, const Rect& r, std::vector<uint32_t>& out) const {
  const Node& n = m_nodes[node];
  if (n.sums.count == 0 || !meets(n.cellX, n.cellY, n.depth, r)) return;
  // Unlike cellsIn, leaves filter item by item against the inclusive rectangle.
  if (n.leaf()) {
    for (const Item& it : n.items)
      if (it.x >= r.x0 && it.x <= r.x1 && it.y >= r.y0 && it.y <= r.y1) out.push_back(it.id);
    return;
  }
  for (uint32_t c : n.child)
    if (c != kNone) itemsIn(c, r, out);
}
