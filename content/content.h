// The built-in pictures and tables. The definitions are generated at build time by
// tools/artconv from the files in this folder (screens/*.bin, articles/*.txt, articles.tsv,
// labels.txt), so what the program shows is exactly what is checked in.
#pragma once
#include <cstdint>

namespace kob {

// A picture of text cells: rows of 80 cells, two bytes a cell (CP437 code, attribute).
constexpr int IMAGE_COLS = 80;
constexpr int ROW_BYTES = IMAGE_COLS * 2;

extern const unsigned char INTRO[25 * ROW_BYTES];   // main menu
extern const unsigned char HEADER[25 * ROW_BYTES];  // article frame
extern const unsigned char MUSIC[25 * ROW_BYTES];   // music menu

constexpr int LABEL_COUNT = 14;
constexpr int LABEL_WIDTH = 30;
extern const char* const LABELS[LABEL_COUNT];  // main menu entries, 30 characters each

struct ArticleEntry {
    const unsigned char* image;
    uint16_t rows;
    const char* byline;
    const char* title;
};
constexpr int ARTICLE_COUNT = 12;
extern const ArticleEntry ARTICLES[ARTICLE_COUNT];  // in main menu order

}  // namespace kob
