/*
 * Checks MarkerIndex against a brute-force tally kept in a std::map from id to Point. Each test
 * feeds the same inserts, updates and removals to both. It then compares the per-cell sums that
 * cellsIn returns, at several levels and rectangles, and the ids that itemsIn returns. A cell of
 * level L is the square of points whose x and y share their top L bits, so level 0 is one cell for
 * the whole world. Clustered and identical points, moves, recolours, removals of absent ids,
 * emptying, and node growth under a sliding window with reused ids are all covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "platform/map_index.h"

namespace {

struct Point {
  uint32_t x, y, rgb;
};

// Keeps the top `level` bits of a 32-bit coordinate. Level 0 is handled apart because shifting a
// uint32_t by 32 is undefined. For v = 0x86000000 and level 4 the cell is 0x8.
uint32_t cellOf(uint32_t v, int level) { return level == 0 ? 0 : v >> (32 - level); }

// The cells of a level meeting a rectangle, worked out item by item.
std::map<std::pair<uint32_t, uint32_t>, MarkerIndex::Cell> bruteCells(
    const std::map<uint32_t, Point>& items, int level, const MarkerIndex::Rect& r) {
  std::map<std::pair<uint32_t, uint32_t>, MarkerIndex::Cell> cells;
  for (const auto& [id, p] : items) {
    const uint32_t cx = cellOf(p.x, level), cy = cellOf(p.y, level);
    // An item counts when its cell lies between the cells of the rectangle's corners, not when the
    // item itself lies inside the rectangle. Items just outside the rectangle but in a touched
    // cell are therefore included.
    if (cx < cellOf(r.x0, level) || cx > cellOf(r.x1, level) || cy < cellOf(r.y0, level) ||
        cy > cellOf(r.y1, level))
      continue;
    auto& c = cells[{cx, cy}];
    c.cellX = cx;
    c.cellY = cy;
    ++c.count;
    c.xorIds ^= id;
    c.sumX += p.x;
    c.sumY += p.y;
    // rgb is packed as 0xRRGGBB. The red shift takes no mask, so it relies on the top byte being
    // zero, as it is in every colour these tests give.
    c.sumR += p.rgb >> 16;
    c.sumG += (p.rgb >> 8) & 0xFF;
    c.sumB += p.rgb & 0xFF;
  }
  return cells;
}

// The fields as a tuple, so one EXPECT_EQ compares a whole cell and prints both sides on a
// mismatch.
auto asTuple(const MarkerIndex::Cell& c) {
  return std::tuple(c.cellX, c.cellY, c.count, c.xorIds, c.sumX, c.sumY, c.sumR, c.sumG, c.sumB);
}

void expectSameCells(const MarkerIndex& index, const std::map<uint32_t, Point>& items, int level,
                     const MarkerIndex::Rect& r) {
  SCOPED_TRACE(testing::Message() << "level " << level << " rect " << r.x0 << ".." << r.x1 << ","
                                  << r.y0 << ".." << r.y1);
  std::vector<MarkerIndex::Cell> got;
  index.cellsIn(level, r, got);
  const auto want = bruteCells(items, level, r);
  ASSERT_EQ(got.size(), want.size());
  for (const auto& c : got) {
    const auto found = want.find({c.cellX, c.cellY});
    ASSERT_NE(found, want.end()) << c.cellX << "," << c.cellY;
    EXPECT_EQ(asTuple(c), asTuple(found->second));
  }
}

}  // namespace

TEST(MarkerIndex, CellsAddUpTheirItems) {
  // Four items in the north-west quarter, two of them in one cell of level 4, one elsewhere.
  MarkerIndex index;
  // At level 4 the cell is the top hex digit of x and y: ids 0 and 1 share (0,0), id 2 is in
  // (3,1), id 3 in (7,7) and id 4 in (C,E), which gives four cells. At level 21, ids 0 and 1 part:
  // 0x01000000 >> 11 is 0x2000 and 0x01100000 >> 11 is 0x2200, so every item has its own cell.
  const std::map<uint32_t, Point> items = {
      {0, {0x01000000, 0x01000000, 0xFF0000}}, {1, {0x01100000, 0x01200000, 0x00FF00}},
      {2, {0x30000000, 0x10000000, 0x0000FF}}, {3, {0x7FFFFFFF, 0x7FFFFFFF, 0x102030}},
      {4, {0xC0000000, 0xE0000000, 0x010101}},
  };
  for (const auto& [id, p] : items) index.insert(id, p.x, p.y, p.rgb);
  EXPECT_EQ(index.count(), 5u);
  // The rows expect an empty-braced rectangle to cover the whole world. At level 1 it yields the
  // two cells (0,0) and (1,1), since only id 4 has the top bits of x and y set.
  struct Row {
    int level;
    MarkerIndex::Rect rect;
    size_t cells;
  } rows[] = {
      {0, {}, 1},
      {1, {}, 2},
      {4, {}, 4},
      {4, {0, 0, 0x0FFFFFFF, 0x0FFFFFFF}, 1},  // ids 0 and 1 share a cell
      {21, {}, 5},
      {8, {0x80000000, 0x80000000, UINT32_MAX, UINT32_MAX}, 1},
      {8, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 1},  // a rectangle of one point
  };
  for (const auto& r : rows) {
    // Each row is checked twice: against the brute-force tally and against a count worked out by
    // hand, so an error shared by cellsIn and bruteCells still shows.
    expectSameCells(index, items, r.level, r.rect);
    std::vector<MarkerIndex::Cell> got;
    index.cellsIn(r.level, r.rect, got);
    EXPECT_EQ(got.size(), r.cells);
  }
  std::vector<MarkerIndex::Cell> one;
  index.cellsIn(21, {0xC0000000, 0xE0000000, 0xC0000000, 0xE0000000}, one);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].count, 1u);
  EXPECT_EQ(one[0].xorIds, 4u);  // the only item names itself
}

TEST(MarkerIndex, StaysExactThroughInsertsMovesRecoloursAndRemovals) {
  // Dense spots force deep splits; a spot of identical points overflows the deepest leaf.
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> any;
  // One standard deviation, 2^22, is the width of a level-10 cell (2^32 >> 10), so the points near
  // a spot crowd a few such cells and force deep splits.
  std::normal_distribution<double> spread(0, 1 << 22);
  const uint32_t spots[][2] = {{0x86000000, 0x52000000}, {0x20000000, 0xD0000000}};
  auto near = [&](int spot) {
    // Offsets past either end of the 32-bit range are held at 0 or UINT32_MAX instead of wrapping
    // around.
    auto clampU = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
    return std::pair(clampU(spots[spot][0] + spread(rng)), clampU(spots[spot][1] + spread(rng)));
  };
  MarkerIndex index;
  std::map<uint32_t, Point> items;
  for (uint32_t id = 0; id < 6000; ++id) {
    Point p;
    // Ids divisible by 3 land anywhere. Of the rest, those ending in 1 (1, 11, 31, …; 21 is
    // divisible by 3) all share one point. The others gather round spot 0 or spot 1 according to
    // whether the id is even or odd.
    if (id % 3 == 0) {
      p = {any(rng), any(rng), any(rng) & 0xFFFFFF};
    } else if (id % 10 == 1) {
      p = {0x86123456, 0x52345678, 0x00C0DC};  // one ship, the same spot, many reports
    } else {
      auto [x, y] = near(id % 2);
      p = {x, y, any(rng) & 0xFFFFFF};
    }
    index.insert(id, p.x, p.y, p.rgb);
    items[id] = p;
  }
  // Ids are drawn at random, so some rounds remove, move or recolour an id that is already gone.
  for (int round = 0; round < 3000; ++round) {
    const uint32_t id = any(rng) % 6000;
    switch (round % 3) {
      case 0:
        index.remove(id);
        items.erase(id);
        break;
      case 1: {  // a small move, and a move across the world
        // round % 3 == 1 falls on odd and even rounds alike, so moves alternate between a point
        // near spot 0 and one anywhere.
        auto [x, y] = round % 2 ? near(0) : std::pair(any(rng), any(rng));
        // An id removed earlier gets a fixed colour and is put back in the tally, so update is
        // expected to insert an absent id.
        const uint32_t rgb = items.count(id) ? items[id].rgb : 0x123456;
        index.update(id, x, y, rgb);
        items[id] = Point{x, y, rgb};
        break;
      }
      case 2:
        // Absent ids are skipped, so a recolour never brings an item back.
        if (!items.count(id)) break;
        items[id].rgb = any(rng) & 0xFFFFFF;
        index.update(id, items[id].x, items[id].y, items[id].rgb);
        break;
    }
  }
  EXPECT_EQ(index.count(), items.size());
  for (uint32_t id = 0; id < 6000; ++id) EXPECT_EQ(index.contains(id), items.count(id) == 1) << id;

  // The whole world, a box round spot 0, a small box at its centre, and the single point shared by
  // the identical reports.
  const MarkerIndex::Rect rects[] = {
      {},
      {0x80000000, 0x40000000, 0x8C000000, 0x60000000},
      {0x86000000, 0x52000000, 0x86400000, 0x52400000},
      {0x86123456, 0x52345678, 0x86123456, 0x52345678},
  };
  for (const auto& r : rects)
    for (int level : {0, 3, 7, 11, 15, 19, 21}) expectSameCells(index, items, level, r);

  for (const auto& r : rects) {
    std::vector<uint32_t> got;
    index.itemsIn(r, got);
    std::vector<uint32_t> want;
    // itemsIn is held to the rectangle itself, inclusive on every edge, unlike cellsIn, which
    // works by whole cells.
    for (const auto& [id, p] : items)
      if (p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) want.push_back(id);
    // Only got is sorted. The order itemsIn returns is not part of the check, and want is already
    // ascending because std::map iterates by key.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

TEST(MarkerIndex, EmptiedIndexHasNoCells) {
  MarkerIndex index;
  // Ids 0 to 99 sit on the diagonal at id << 24, so from level 8 on each has a cell of its own.
  for (uint32_t id = 0; id < 100; ++id) index.insert(id, id << 24, id << 24, 0);
  for (uint32_t id = 0; id < 100; ++id) index.remove(id);
  index.remove(5);  // not there any more: nothing happens
  std::vector<MarkerIndex::Cell> cells;
  for (int level : {0, 5, 21}) index.cellsIn(level, {}, cells);
  EXPECT_TRUE(cells.empty());
  EXPECT_EQ(index.count(), 0u);
}

TEST(MarkerIndex, RemovingTheOldestAsNewComeStaysExactAndBounded) {
  // The map's use: a window of items sliding across the world, the oldest removed as one comes,
  // ids given out again. One spot of identical points per stretch splits down to the deepest
  // level. The nodes must stay what a window needs, not grow with all the items ever seen.
  constexpr size_t kWindow = 2000;
  // 60000 items through a window of 2000 slide it thirty times over.
  constexpr uint32_t kItems = 60000;
  std::mt19937 rng(5);
  std::normal_distribution<double> spread(0, 1 << 24);
  std::uniform_int_distribution<uint32_t> any;
  auto clampU = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
  MarkerIndex index;
  std::map<uint32_t, Point> items;
  std::deque<uint32_t> order;
  // Freed ids are reused last in, first out. After the first 2000 inserts every insert follows a
  // removal, so nextId stops at 2000.
  std::vector<uint32_t> freeIds;
  uint32_t nextId = 0;
  size_t nodesOfOneWindow = 0;
  for (uint32_t n = 0; n < kItems; ++n) {
    if (order.size() == kWindow) {
      index.remove(order.front());
      items.erase(order.front());
      freeIds.push_back(order.front());
      order.pop_front();
    }
    uint32_t id = nextId;
    if (freeIds.empty()) {
      ++nextId;
    } else {
      id = freeIds.back();
      freeIds.pop_back();
    }
    // along runs from 0 to nearly UINT32_MAX over the run, so the window moves east along x while
    // y stays near 2^31.
    const double along = static_cast<double>(n) / kItems * 4294967295.0;
    Point p;
    // n / 500 * 500 drops the remainder, so n from 1000 to 1499 share one x, and each stretch
    // stacks 100 identical points.
    if (n % 5 == 0)  // the same spot for a stretch of 500
      p = {clampU(static_cast<double>(n / 500 * 500) / kItems * 4294967295.0), 0x52345678,
           0xC0DCC0};
    else
      p = {clampU(along + spread(rng)), clampU(2147483648.0 + spread(rng)), any(rng) & 0xFFFFFF};
    index.insert(id, p.x, p.y, p.rgb);
    items[id] = p;
    order.push_back(id);
    // At n = 4000 the window has been filled and then replaced once, so this count is taken from a
    // full window that has already slid.
    if (n == 2 * kWindow) nodesOfOneWindow = index.nodeCount();  // once slid by a window
  }
  // Twice that count leaves room for the clustering of later stretches. It still fails if nodes
  // built for removed items pile up.
  EXPECT_LE(index.nodeCount(), 2 * nodesOfOneWindow);
  EXPECT_EQ(index.count(), kWindow);
  // The ids ever given out are 0 to nextId - 1, so each of them is checked.
  for (uint32_t id = 0; id < nextId; ++id) EXPECT_EQ(index.contains(id), items.count(id) == 1);
  const MarkerIndex::Rect rects[] = {
      {},
      {0xC0000000, 0x40000000, UINT32_MAX, 0xC0000000},
      {items[order.front()].x, 0x52345678, items[order.front()].x, 0x52345678},
  };
  for (const auto& r : rects)
    for (int level : {0, 4, 9, 14, 21}) expectSameCells(index, items, level, r);
}
