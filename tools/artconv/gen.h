// The build step: reads the content folder and writes the C++ source that defines the
// pictures and tables declared in content/content.h.
#pragma once
#include <string>
#include <vector>

#include "tools/artconv/image.h"
#include "tools/fileio/fileio.h"

namespace kob {

struct ArticleContent {
    std::string name;  // image array name, e.g. ARTICLEA
    Image image;
    std::string byline;  // CP437 bytes
    std::string title;   // CP437 bytes
};

struct Content {
    Image intro, header, music;
    std::vector<std::string> labels;  // CP437 bytes, LABEL_WIDTH each
    std::vector<ArticleContent> articles;
};

// Reads screens/{intro,header,music}.bin, articles.tsv, the articles it names and labels.txt
// under dir, checking everything the program relies on. On failure returns false with an
// error of the form "file:line:column: message".
bool LoadContent(const std::string& dir, Content& content, std::string& error);

// The C++ source defining INTRO, HEADER, MUSIC, LABELS, ARTICLES and the article images.
std::string ContentSource(const Content& content);

}  // namespace kob
