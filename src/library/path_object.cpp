#include "library/path_object.h"

namespace library {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

PathObject PathObject::Root(char separator) {
  PathObject path(separator);
  path.text_.assign(1, separator);
  path.rootLength_ = 1;
  return path;
}

PathObject PathObject::Rooted(std::string_view root, char separator) {
  PathObject path(separator);
  path.text_.assign(root);
  path.rootLength_ = root.size();
  return path;
}

void PathObject::DropTrailingSeparator() {
  if (text_.size() > rootLength_ && endsWithSeparator()) text_.pop_back();
}

void PathObject::Combine(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);

  size_t firstSeparator = text.find_first_of("\\/");
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && colon < firstSeparator) {
    if (colon + 1 > 2) {
      // A scheme: "velmar:" or "http://host/".
      separator_ = '/';
      text_.assign(text.substr(0, colon + 1));
      text.remove_prefix(colon + 1);
      if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        text.remove_prefix(2);
        size_t hostEnd = text.find_first_of("\\/");
        text_ += "//";
        text_ += text.substr(0, hostEnd);
        text_ += '/';
        text.remove_prefix(hostEnd == std::string_view::npos ? text.size() : hostEnd);
      }
    } else {
      separator_ = '\\';
      text_.assign(text.substr(0, colon + 1));
      text_ += '\\';
      text.remove_prefix(colon + 1);
    }
    rootLength_ = text_.size();
  } else if (!text.empty() && text[0] == '/') {
    separator_ = '/';
    text_.assign(1, '/');
    rootLength_ = 1;
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    separator_ = '\\';
    text.remove_prefix(2);
    size_t serverEnd = text.find_first_of("\\/");
    text_.assign(2, '\\');
    text_ += text.substr(0, serverEnd);
    text_ += '\\';
    text.remove_prefix(serverEnd == std::string_view::npos ? text.size() : serverEnd);
    rootLength_ = text_.size();
  } else if (!text_.empty() && !endsWithSeparator() && !text.empty()) {
    text_ += separator_;
  }
  AppendSegments(text);
}

void PathObject::AppendSegments(std::string_view text) {
  while (!text.empty()) {
    while (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
    size_t end = text.find_first_of("\\/");
    std::string_view segment = text.substr(0, end);
    const bool last = end == std::string_view::npos;
    text.remove_prefix(last ? text.size() : end);
    if (segment.empty() || segment == ".") {
      continue;
    }
    if (segment == "..") {
      // Back to the separator before the last segment, never into the root.
      if (text_.size() > rootLength_) {
        if (endsWithSeparator()) text_.pop_back();
        size_t cut = text_.find_last_of("\\/");
        size_t keep = (cut == std::string::npos || cut + 1 < rootLength_) ? rootLength_ : cut + 1;
        text_.resize(keep < rootLength_ ? rootLength_ : keep);
      }
      continue;
    }
    if (text_.size() > rootLength_ && !endsWithSeparator()) text_ += separator_;
    text_ += segment;
    if (!last) text_ += separator_;
  }
}

}  // namespace library
