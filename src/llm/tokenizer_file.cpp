// Reading tokenizer.json: one pass of the JSON parser that builds the document, except for the
// BPE model's vocabulary and merges, which go straight into flat lists.
#include <nlohmann/json.hpp>

#include "llm/tokenizer_parts.h"

namespace voxalune::llm::detail {

namespace {

using json = nlohmann::json;

class Reader {
 public:
  explicit Reader(TokenizerFile& file) : file_(file) {}

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(json::number_integer_t v) { return value(v); }
  bool number_unsigned(json::number_unsigned_t v) {
    if (mode_ == Mode::kVocab && depth_ == 0) {
      file_.model.vocab.assign(key_, v);
      return true;
    }
    return value(v);
  }
  bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
  bool string(json::string_t& v) {
    if (mode_ == Mode::kMerges && depth_ <= 1) {
      merge_string(v);
      return true;
    }
    if (mode_ != Mode::kNone) return value(nullptr);
    return value(std::move(v));
  }
  bool binary(json::binary_t& v) { return value(std::move(v)); }

  bool start_object(std::size_t) {
    if (mode_ != Mode::kNone) return nested_start(false);
    if (at_model_list("vocab")) {
      *place_ = json::object();
      mode_ = Mode::kVocab;
      file_.model.vocab.clear();
      return true;
    }
    stack_.push_back(place(json::object()));
    return true;
  }
  bool end_object() {
    if (mode_ != Mode::kNone) return nested_end();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (mode_ != Mode::kNone) return nested_start(true);
    if (at_model_list("merges")) {
      *place_ = json::array();
      mode_ = Mode::kMerges;
      file_.model.merges.clear();
      file_.model.text.clear();
      return true;
    }
    stack_.push_back(place(json::array()));
    return true;
  }
  bool end_array() {
    if (mode_ != Mode::kNone) return nested_end();
    stack_.pop_back();
    return true;
  }

  bool key(json::string_t& k) {
    if (mode_ == Mode::kVocab) {
      // Swapped, not copied: the parser clears its buffer before the next string anyway.
      if (depth_ == 0) key_.swap(k);
      return true;
    }
    if (mode_ != Mode::kNone) return true;
    if (stack_.size() == 1) root_key_ = k;
    if (stack_.size() == 2) model_key_ = k;
    place_ = &(*stack_.back())[k];  // a repeated key keeps the last value
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Mode { kNone, kVocab, kMerges };

  // Whether the value that starts now is the model object's entry of that key.
  bool at_model_list(const char* name) const {
    return stack_.size() == 2 && stack_[0]->is_object() && stack_[1]->is_object() && root_key_ == "model" &&
           model_key_ == name;
  }

  // Where a value goes in the document: the new element of a list, or the place of its key.
  template <typename T>
  json* place(T&& v) {
    if (stack_.empty()) {
      file_.document = json(std::forward<T>(v));
      return &file_.document;
    }
    if (stack_.back()->is_array()) {
      stack_.back()->emplace_back(std::forward<T>(v));
      return &stack_.back()->back();
    }
    *place_ = json(std::forward<T>(v));
    return place_;
  }

  // A value outside the two lists goes into the document; inside them it is no id, or no merge.
  template <typename T>
  bool value(T&& v) {
    if (mode_ == Mode::kNone) {
      place(std::forward<T>(v));
    } else if (mode_ == Mode::kVocab) {
      if (depth_ == 0) file_.model.vocab.assign(key_, Vocabulary::kNoId);
    } else {
      merge_other();
    }
    return true;
  }

  // An object or list inside the two lists: depth_ counts how deep.
  bool nested_start(bool list) {
    if (mode_ == Mode::kVocab) {
      if (depth_ == 0) file_.model.vocab.assign(key_, Vocabulary::kNoId);
    } else if (depth_ == 0) {
      // A merge of the list form; an object is no merge at all.
      file_.model.merges.push_back({BpeLists::Merge::Form::kPair, 0, 0, 0, 0});
      strings_ = list ? 0 : 3;
    } else {
      merge_other();
    }
    ++depth_;
    return true;
  }
  bool nested_end() {
    if (depth_ == 0) {  // the end of the list itself
      mode_ = Mode::kNone;
      return true;
    }
    if (--depth_ == 0 && mode_ == Mode::kMerges && strings_ != 2)
      file_.model.merges.back().form = BpeLists::Merge::Form::kOther;
    return true;
  }

  // A string of the merges: a merge of the older form, or one of a pair's two.
  void merge_string(const json::string_t& s) {
    auto& lists = file_.model;
    const std::size_t offset = lists.text.size();
    if (depth_ == 0) {
      lists.text += s;
      lists.merges.push_back({BpeLists::Merge::Form::kLine, offset, s.size(), 0, 0});
      return;
    }
    auto& merge = lists.merges.back();
    if (strings_ == 0) {
      lists.text += s;
      merge.first_offset = offset, merge.first_length = s.size();
    } else if (strings_ == 1) {
      lists.text += s;
      merge.second_offset = offset, merge.second_length = s.size();
    }
    strings_ = std::min(strings_ + 1, 3);
  }
  // Any other value of the merges: at the list's own level a merge that is none; inside one,
  // it makes that one none.
  void merge_other() {
    if (depth_ == 0) {
      file_.model.merges.push_back({BpeLists::Merge::Form::kOther, 0, 0, 0, 0});
    } else {
      strings_ = 3;
    }
  }

  TokenizerFile& file_;
  std::vector<json*> stack_;  // the open objects and lists of the document
  json* place_ = nullptr;     // where the value of the last key goes
  std::string root_key_, model_key_;
  Mode mode_ = Mode::kNone;
  std::size_t depth_ = 0;  // inside one of the lists: how deep in a value of it
  std::string key_;        // the vocabulary's token whose value comes next
  int strings_ = 0;        // strings of the merge at hand; 3 once it holds more or anything else
};

}  // namespace

std::optional<TokenizerFile> read_tokenizer_file(std::string_view text) {
  TokenizerFile file;
  Reader reader(file);
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return file;
}

}  // namespace voxalune::llm::detail
