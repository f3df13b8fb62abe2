// The compiled core of the Python package: problems, networks and black-box
// oracles in, trees and the extraction's records out, through the extraction
// service the console's commands call too.
//
// Data cross as numpy arrays of codes, one row per example and one column per
// attribute in attribute order: the value's index for nominal and boolean
// attributes, the value itself for real ones, NaN for a missing value. The
// Python side turns the user's frames into codes and back.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/options.h"
#include "core/random.h"
#include "core/settings.h"
#include "growth/missing_values.h"
#include "growth/trace_report.h"
#include "growth/tree_sizes.h"
#include "network/evaluation.h"
#include "network/network.h"
#include "network/unit_functions.h"
#include "sampling/sampler.h"
#include "service/extraction_service.h"
#include "service/oracle_choice.h"
#include "service/tree_bytes.h"
#include "tree/classification.h"
#include "tree/drawing.h"
#include "tree/json.h"
#include "tree/printing.h"
#include "tree/reach.h"
#include "tree/rules.h"
#include "tree/tree_file.h"

namespace py = pybind11;
using namespace silvix;

namespace {

using Codes = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A stream whose lines go to a handler as they are written (and, when asked,
// into a string).
class LineStream {
 public:
  using LineHandler = std::function<void(const std::string& line)>;

  // The stream is handed `this` as its cookie, so the object must stay at one address while the
  // file is open. Only the write hook is set; the other hooks stay null. An empty handler is
  // allowed and leaves a stream that just collects text.
  explicit LineStream(LineHandler handler) : handler_(std::move(handler)) {
    cookie_io_functions_t functions{};
    functions.write = &LineStream::write;
    file_ = fopencookie(this, "w", functions);
    if (file_ == nullptr) throw std::runtime_error("unable to open an output stream");
  }
  ~LineStream() {
    // Closing pushes what stdio still buffers through write(). That works here because the
    // destructor's body runs before handler_, line_ and text_ are destroyed.
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would share a FILE whose cookie still points at the first object, and both destructors
  // would close it.
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  std::FILE* file() const { return file_; }
  // Flushes and returns everything written.
  std::string text() {
    // Without the flush the tail of the output could still sit in the stdio buffer and be absent
    // from text_.
    std::fflush(file_);
    return text_;
  }

 private:
  // The write hook of the stream. Stdio passes blocks cut wherever its buffer fills, not at line
  // ends, so line_ carries the unfinished part between calls: blocks "ab" and "c\nd" hand "abc" to
  // the handler and leave "d" waiting. A last line without a newline reaches text_ but not the
  // handler.
  static ssize_t write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<LineStream*>(cookie);
    self->text_.append(data, size);
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        if (self->handler_) self->handler_(self->line_);
        self->line_.clear();
      } else {
        self->line_ += data[i];
      }
    }
    // Claiming the full size tells stdio that the whole block was taken; a smaller count would put
    // the stream in error.
    return static_cast<ssize_t>(size);
  }

  LineHandler handler_;
  std::string line_;
  std::string text_;
  std::FILE* file_ = nullptr;
};

AttributeSet make_attributes(const py::list& descriptions) {
  AttributeSet set;
  for (const py::handle& item : descriptions) {
    const py::dict description = py::reinterpret_borrow<py::dict>(item);
    Attribute attribute;
    attribute.name = description["name"].cast<std::string>();
    const std::string type = description["type"].cast<std::string>();
    if (type == "nominal") {
      attribute.value_names = description["values"].cast<std::vector<std::string>>();
      if (attribute.value_names.empty()) throw py::value_error("column " + attribute.name + " has no values");
    }
    if (!set_attribute_type(attribute, type)) throw py::value_error("unknown attribute type " + type);
    if (description.contains("offset")) attribute.real_offset = description["offset"].cast<double>();
    set.attributes.push_back(std::move(attribute));
  }
  if (set.attributes.size() < 2) throw py::value_error("a problem needs at least one column and the class");
  set.count = static_cast<int32_t>(set.attributes.size());
  set.class_index = set.count - 1;
  const Attribute& klass = set.attributes.back();
  if (klass.type == ATTR_REAL) throw py::value_error("the class must be nominal or boolean");
  set.class_count = klass.value_count;
  return set;
}

// Fills the set from codes with `columns` columns (all attributes, or all but
// the class, whose value is then 0).
void fill_examples(ExampleSet& set, const Codes& codes, const AttributeSet& attributes) {
  if (codes.ndim() != 2) throw py::value_error("codes must be a matrix");
  const py::ssize_t rows = codes.shape(0);
  const py::ssize_t columns = codes.shape(1);
  // With five attributes, for example, a matrix has five columns when it carries the class and
  // four when it does not.
  if (columns != attributes.count && columns != attributes.count - 1) {
    throw py::value_error("codes have the wrong number of columns");
  }
  // ExampleSet counts its rows in an int32_t, so a larger matrix is refused before anything is
  // allocated.
  if (rows > std::numeric_limits<int32_t>::max()) throw py::value_error("too many examples");
  auto view = codes.unchecked<2>();
  set.examples.assign(static_cast<size_t>(rows), Example{});
  for (py::ssize_t r = 0; r < rows; ++r) {
    Example& example = set.examples[static_cast<size_t>(r)];
    example.values.resize(static_cast<size_t>(attributes.count));
    for (int32_t a = 0; a < attributes.count; ++a) {
      AttributeValue& value = example.values[static_cast<size_t>(a)];
      // Given the column check above, only the class, the last attribute, can lie beyond the
      // matrix.
      if (a >= columns) {
        value.index = 0;
        continue;
      }
      const double code = view(r, a);
      const Attribute& attribute = attributes.attributes[static_cast<size_t>(a)];
      // NaN has to be tested first: it fails both checks below and would be refused as an infinite
      // value or a bad code instead of being marked missing.
      if (std::isnan(code)) {
        if (a == attributes.class_index) throw py::value_error("a class value is missing");
        value.missing = 1;
      } else if (attribute.type == ATTR_REAL) {
        // The bound lies just under the largest float, so narrowing the double below cannot
        // overflow to infinity.
        if (!std::isfinite(code) || std::fabs(code) > 3.4e38) {
          throw py::value_error("column " + attribute.name + " holds an infinite value");
        }
        value.real = static_cast<float>(code);
      } else {
        // With three values the codes 0, 1 and 2 pass, while 1.5, -1 and 3 are refused. The cast
        // that follows is therefore exact and the index stays within the attribute's values.
        if (code != std::floor(code) || code < 0 || code >= attribute.value_count) {
          throw py::value_error("column " + attribute.name + " holds a code outside its values");
        }
        value.index = static_cast<int32_t>(code);
      }
    }
  }
  set.count = static_cast<int32_t>(rows);
}

// The non-class codes of a block of examples.
Codes block_codes(const std::vector<const Example*>& examples, const AttributeSet& attributes) {
  // The reverse of fill_examples for all columns but the last. It creates a numpy array, so the
  // caller must hold the GIL; classes_of takes it first.
  const py::ssize_t columns = attributes.count - 1;
  Codes codes({static_cast<py::ssize_t>(examples.size()), columns});
  auto view = codes.mutable_unchecked<2>();
  for (size_t r = 0; r < examples.size(); ++r) {
    for (int32_t a = 0; a < columns; ++a) {
      const AttributeValue& value = examples[r]->values[static_cast<size_t>(a)];
      const AttributeType type = attributes.attributes[static_cast<size_t>(a)].type;
      // The missing flag comes before the type, so that a missing value goes out as NaN and not as
      // whatever number its slot holds.
      view(r, a) = value.missing ? std::numeric_limits<double>::quiet_NaN()
                   : type == ATTR_REAL ? static_cast<double>(value.real)
                                       : static_cast<double>(value.index);
    }
  }
  return codes;
}

ActivationFunction activation_named(const std::string& name) {
  if (name == "logistic") return logistic_activation;
  if (name == "tanh") return tanh_activation;
  if (name == "linear") return linear_activation;
  if (name == "relu") return relu_activation;
  throw py::value_error("unknown activation function " + name);
}

// A feed-forward network of fully connected layers: each layer is
// (weights [outputs x inputs], biases, activation name).
Network make_network(const py::sequence& layers, const std::string& classification) {
  Network network;
  // Units are numbered in one sequence, the inputs first and then layer after layer. With 4
  // inputs, 3 hidden units and 2 outputs, the inputs are 0 to 3, the hidden units 4 to 6 and the
  // outputs 7 and 8. These two variables describe the layer that feeds the next one; a count of -1
  // means that no layer has been read.
  int32_t previous_first = 0;
  int32_t previous_count = -1;
  for (const py::handle& item : layers) {
    const py::sequence layer = py::reinterpret_borrow<py::sequence>(item);
    const Codes weights = layer[0].cast<Codes>();
    const Codes biases = layer[1].cast<Codes>();
    const ActivationFunction function = activation_named(layer[2].cast<std::string>());
    if (weights.ndim() != 2 || biases.ndim() != 1 || biases.shape(0) != weights.shape(0)) {
      throw py::value_error("a layer's weights and biases do not fit");
    }
    const int32_t outputs = static_cast<int32_t>(weights.shape(0));
    const int32_t inputs = static_cast<int32_t>(weights.shape(1));
    // The first layer's weight matrix also fixes the number of inputs. Input units are added with
    // neither bias nor connections set here; later layers must match the size of the layer before
    // them.
    if (previous_count < 0) {
      network.ninputs = inputs;
      network.units.resize(static_cast<size_t>(inputs));
      previous_first = 0;
      previous_count = inputs;
    } else if (inputs != previous_count) {
      throw py::value_error("a layer's inputs do not match the layer before");
    }
    // Taken before the layer's units are appended, so that it is the index of its first unit, from
    // which the next layer's connections count.
    const int32_t first = static_cast<int32_t>(network.units.size());
    auto w = weights.unchecked<2>();
    auto b = biases.unchecked<1>();
    for (int32_t o = 0; o < outputs; ++o) {
      NetworkUnit unit;
      unit.bias = static_cast<float>(b(o));
      unit.activation_function = function;
      for (int32_t i = 0; i < inputs; ++i) {
        // Row o of the weights holds the incoming weights of output o, and column i belongs to the
        // i-th unit of the layer before. Doubles from Python are narrowed to float.
        unit.connections.push_back({previous_first + i, static_cast<float>(w(o, i))});
      }
      network.units.push_back(std::move(unit));
    }
    previous_first = first;
    previous_count = outputs;
  }
  // The second test catches a layer with no rows: it sets previous_count to 0 but adds no unit
  // beyond the inputs.
  if (previous_count < 0 || network.units.size() == static_cast<size_t>(network.ninputs)) {
    throw py::value_error("a network needs at least one layer");
  }
  network.nunits = static_cast<int32_t>(network.units.size());
  network.noutputs = previous_count;
  network.classify = find_classification_function(classification);
  return network;
}

// The network of (layers, classification[, missing inputs]): the optional
// third part gives each input's value when its attribute is missing (NaN:
// the input coding's own).
Network network_from_python(const py::sequence& parts) {
  Network network = make_network(parts[0].cast<py::sequence>(), parts[1].cast<std::string>());
  if (parts.size() > 2 && !parts[2].is_none()) {
    network.missing_inputs = parts[2].cast<std::vector<float>>();
    if (network.missing_inputs.size() != static_cast<size_t>(network.ninputs)) {
      throw py::value_error("the network needs one missing-value input per input");
    }
  }
  return network;
}

// A Python callable labelling blocks of codes as an embedded oracle.
struct PythonOracle {
  py::function label;
  // Calls made so far.
  long calls = 0;

  // Labels one block with a single Python call. It may be called with or without the GIL held,
  // since it acquires the GIL itself. A failure is kept as text and reported by fatal_error only
  // after the Python objects are gone and the GIL scope has ended. The number of classes and their
  // range are left to the caller.
  std::vector<int32_t> classes_of(const std::vector<const Example*>& examples, const AttributeSet& attributes) {
    std::vector<int32_t> classes;
    std::string failure;
    {
      py::gil_scoped_acquire gil;
      try {
        // Counts calls, not examples: a block of 500 rows adds one. The count goes up before the
        // call, so a failing call is included.
        ++calls;
        const py::array_t<int64_t, py::array::c_style | py::array::forcecast> answer =
            label(block_codes(examples, attributes));
        if (answer.ndim() != 1) {
          failure = "the oracle's answer is not one class per example";
        } else {
          auto view = answer.unchecked<1>();
          for (py::ssize_t i = 0; i < answer.shape(0); ++i) classes.push_back(static_cast<int32_t>(view(i)));
        }
      } catch (py::error_already_set& error) {
        // The message is read inside the GIL scope because formatting a Python exception runs
        // Python code.
        failure = error.what();
      } catch (const std::exception& error) {
        failure = error.what();
      }
    }
    if (!failure.empty()) fatal_error("the model failed: " + failure);
    return classes;
  }
};

// The attributes without their estimated distributions (a tree never reads them).
AttributeSet attributes_without_distributions(const AttributeSet& from) {
  AttributeSet copy;
  copy.count = from.count;
  copy.class_index = from.class_index;
  copy.class_count = from.class_count;
  for (const Attribute& attribute : from.attributes) copy.attributes.push_back(described_attribute(attribute));
  return copy;
}

// Internal nodes, leaves and tested values.
py::dict counts_record(const TreeCounts& counts) {
  py::dict record;
  record["internal_nodes"] = counts.internal_nodes;
  record["leaves"] = counts.leaves;
  record["values"] = counts.values;
  return record;
}

// A tree with the attributes of its rows and, when it reads missing values as
// values, the view it tests them through.
struct Tree {
  AttributeSet attributes;
  std::optional<MissingValueView> view;
  std::unique_ptr<TreeNode> root;

  const AttributeSet& tested() const { return view ? view->attributes : attributes; }
  std::string listing() const {
    LineStream out(nullptr);
    print_subtree(out.file(), root.get(), tested(), 0);
    return out.text();
  }
  std::string dot() const {
    LineStream out(nullptr);
    write_graph(out.file(), *root, tested());
    return out.text();
  }
  std::string rules() const { return tree_rules(*root, tested()); }
  std::string json() const { return tree_to_json(*root, tested()); }
  // The class of every row and the class distributions.
  py::tuple predict(const Codes& codes) const {
    ExampleSet set;
    fill_examples(set, codes, attributes);
    if (view) set = view_examples(*view, set);
    py::array_t<int64_t> classes(set.count);
    py::array_t<double> distributions({static_cast<py::ssize_t>(set.count),
                                       static_cast<py::ssize_t>(attributes.class_count)});
    auto c = classes.mutable_unchecked<1>();
    auto d = distributions.mutable_unchecked<2>();
    std::vector<double> distribution;
    for (int32_t i = 0; i < set.count; ++i) {
      tree_class_distribution(*root, set.examples[static_cast<size_t>(i)], tested(), distribution);
      c(i) = most_probable_class(attributes, distribution);
      for (int32_t k = 0; k < attributes.class_count; ++k) d(i, k) = distribution[static_cast<size_t>(k)];
    }
    return py::make_tuple(classes, distributions);
  }
  py::dict counts() const {
    py::dict result = counts_record(count_tree(root.get()));
    result["conditions"] = simplified_size(*root).conditions;
    return result;
  }
  // The last expansion the tree keeps (its expansions are numbered 1 up).
  int32_t expansions() const { return last_expansion(*root); }
  // The expansion number of each node in pre-order, which the tree's JSON
  // does not hold: a pickle keeps it beside, so that prefix works after.
  std::vector<int32_t> expansion_orders() const {
    std::vector<int32_t> orders;
    collect_orders(*root, orders);
    return orders;
  }
  void set_expansion_orders(const std::vector<int32_t>& orders) {
    size_t next = 0;
    if (!restore_orders(*root, orders, next) || next != orders.size()) {
      fatal_error("the expansion numbers do not fit the tree's nodes");
    }
  }
  static void collect_orders(const TreeNode& node, std::vector<int32_t>& orders) {
    orders.push_back(node.expansion_order);
    for (const auto& child : node.children) {
      if (child) collect_orders(*child, orders);
    }
  }
  static bool restore_orders(TreeNode& node, const std::vector<int32_t>& orders, size_t& next) {
    if (next >= orders.size()) return false;
    node.expansion_order = orders[next++];
    for (const auto& child : node.children) {
      if (child && !restore_orders(*child, orders, next)) return false;
    }
    return true;
  }
  // The tree of its first n expansions, simplified.
  std::unique_ptr<Tree> prefix(int32_t n) const {
    auto tree = std::make_unique<Tree>();
    tree->attributes = attributes_without_distributions(attributes);
    if (view) tree->view = MissingValueView{attributes_without_distributions(view->attributes), view->missing_index};
    tree->root = prefix_tree(*root, n);
    return tree;
  }
  py::list attribute_descriptions() const {
    py::list descriptions;
    for (const Attribute& attribute : attributes.attributes) {
      py::dict description;
      description["name"] = attribute.name;
      description["type"] = attribute_type_name(attribute.type);
      if (attribute.type == ATTR_NOMINAL) description["values"] = attribute.value_names;
      descriptions.append(description);
    }
    return descriptions;
  }
};

// Converts through double and checks before narrowing, so that no cast goes out of range. Strings
// are refused first, with a message that names the setting.
template <typename Number>
Number number(const py::handle& value, const char* name) {
  if (py::isinstance<py::str>(value)) throw py::value_error(std::string(name) + " must be a number");
  const double real = value.cast<double>();
  if (std::is_integral_v<Number>) {
    // 3.0 passes as 3 and 3.5 is refused. The size test is negated so that infinity, which equals
    // its own floor, fails it; NaN already fails the first test. The bound is strict on both
    // sides, so -2147483648 is refused too.
    if (real != std::floor(real) || !(std::fabs(real) < 2147483648.0)) {
      throw py::value_error(std::string(name) + " must be a whole number of 32 bits");
    }
  } else if (!std::isfinite(real) || std::fabs(real) > 3.4e38) {
    throw py::value_error(std::string(name) + " must be a finite number");
  }
  return static_cast<Number>(real);
}

// One setting of the settings table, checked as the set menu checks it: a
// number in its range, a choice by a keyword it abbreviates (or, for a
// choice of two such as off/on, a bool).
void apply_setting(InductionOptions& options, const Setting& setting, const py::handle& value) {
  switch (setting.kind) {
    case SETTING_INT: {
      const int32_t number_value = py::isinstance<py::bool_>(value) ? value.cast<bool>()
                                                                     : number<int32_t>(value, setting.name);
      if (const char* refusal = setting_refusal(setting, number_value)) throw py::value_error(refusal);
      options.*setting.int_field = number_value;
      return;
    }
    case SETTING_REAL: {
      const float number_value = number<float>(value, setting.name);
      if (const char* refusal = setting_refusal(setting, number_value)) throw py::value_error(refusal);
      options.*setting.real_field = number_value;
      return;
    }
    case SETTING_CHOICE: {
      if (py::isinstance<py::bool_>(value) && setting.keywords.size() == 2) {
        setting.set_code(options, setting.keywords[value.cast<bool>() ? 1 : 0].code);
        return;
      }
      const std::string word = py::str(value).cast<std::string>();
      for (const SettingKeyword& keyword : setting.keywords) {
        if (!word.empty() && keyword_prefix_match(word, keyword.word)) {
          setting.set_code(options, keyword.code);
          return;
        }
      }
      throw py::value_error(format_message(setting.refused != nullptr ? setting.refused : "%s is not valid",
                                           word.c_str()));
    }
  }
}

// The constructor's settings into the options (and the seed into the generator).
void apply_settings(InductionOptions& options, RandomState& random, const py::dict& settings) {
  for (const auto& [key, value] : settings) {
    const std::string name = key.cast<std::string>();
    if (value.is_none()) continue;
    if (name == "seed") {
      PyObject* index = PyNumber_Index(value.ptr());
      if (index == nullptr) {
        PyErr_Clear();
        throw py::value_error("seed must be a whole number");
      }
      const py::int_ seed = py::reinterpret_steal<py::int_>(index);
      if (seed < py::int_(std::numeric_limits<int32_t>::min()) ||
          seed > py::int_(std::numeric_limits<uint32_t>::max())) {
        throw py::value_error("seed must fit in 32 bits");
      }
      // A negative seed is taken as the console reads it, as its 32-bit pattern.
      seed_random(random, static_cast<uint32_t>(seed.cast<int64_t>()));
      continue;
    }
    const Setting* setting = find_setting(name);
    if (setting == nullptr || setting->access == SETTING_EXTRACTION) throw py::value_error("unknown setting " + name);
    apply_setting(options, *setting, value);
  }
}

// The settings a user sets, from the table: name, kind, default, keywords, help.
py::list user_settings() {
  py::list rows;
  for (const Setting& setting : settings_table()) {
    if (setting.access == SETTING_EXTRACTION) continue;
    py::dict row;
    row["name"] = setting.name;
    row["help"] = setting.help;
    switch (setting.kind) {
      case SETTING_INT:
        row["kind"] = "int";
        row["default"] = setting.default_code;
        break;
      case SETTING_REAL:
        row["kind"] = "real";
        row["default"] = setting.default_real;
        break;
      case SETTING_CHOICE: {
        row["kind"] = "choice";
        const char* keyword = setting_keyword(setting, setting.default_code);
        row["default"] = keyword != nullptr ? std::string(keyword) : std::string();
        std::vector<std::string> words;
        for (const SettingKeyword& k : setting.keywords) words.emplace_back(k.word);
        row["keywords"] = words;
        break;
      }
    }
    rows.append(row);
  }
  return rows;
}

ExtractionKind kind_named(const std::string& variant) {
  if (variant == "silvix") return ExtractionKind::silvix;
  if (variant == "disjunctive") return ExtractionKind::disjunctive;
  if (variant == "conjunctive") return ExtractionKind::conjunctive;
  if (variant == "lo_mofn") return ExtractionKind::lo_mofn;
  throw py::value_error("variant must be silvix, disjunctive, conjunctive or lo_mofn, not " + variant);
}

void set_labels(ExampleSet& set, const py::object& labels) {
  // Without labels the examples stay as they are; extract then has the callable, if there is one,
  // label them.
  if (labels.is_none()) return;
  const auto array = labels.cast<py::array_t<int64_t, py::array::c_style | py::array::forcecast>>();
  if (array.ndim() != 1 || array.shape(0) != set.count) throw py::value_error("one label per example is needed");
  auto view = array.unchecked<1>();
  for (int32_t i = 0; i < set.count; ++i) {
    // Clearing the pending flag marks the class stored next as already known.
    set.examples[static_cast<size_t>(i)].oracle_pending = 0;
    set.examples[static_cast<size_t>(i)].oracle_class = static_cast<int32_t>(view(i));
  }
}

// The settings a user sets, by name, as the constructor takes them: numbers,
// and a choice's keyword.
py::dict settings_record(const InductionOptions& options) {
  py::dict record;
  for (const Setting& setting : settings_table()) {
    if (setting.access == SETTING_EXTRACTION) continue;
    switch (setting.kind) {
      case SETTING_INT:
        record[setting.name] = options.*setting.int_field;
        break;
      case SETTING_REAL:
        record[setting.name] = static_cast<double>(options.*setting.real_field);
        break;
      case SETTING_CHOICE: {
        const char* keyword = setting_keyword(setting, setting_code(setting, options));
        record[setting.name] = keyword != nullptr ? py::object(py::str(keyword)) : py::object(py::none());
        break;
      }
    }
  }
  return record;
}

py::dict measure_record(const TuningMeasure& measure) {
  py::dict record;
  record["agreed"] = measure.agreed;
  record["total"] = measure.total;
  record["nodes"] = measure.nodes;
  record["kept"] = measure.kept;
  record["internal_nodes"] = measure.internal_nodes;
  record["leaves"] = measure.leaves;
  record["conditions"] = measure.conditions;
  record["score"] = measure.score;
  return record;
}

// The records of an extraction but its tree: the tuning table (a row per
// setting: its settings, its run as grown and its run cut back to the best
// validation size), why growth stopped and the tree's sizes.
py::dict extraction_record(const ExtractionRecords& records) {
  py::list tuning;
  for (const TuningRow& row : records.tuning) {
    py::dict record;
    record["setting"] = row.setting;
    record["settings"] = settings_record(row.settings);
    record["full"] = measure_record(row.full);
    record["best_size"] = measure_record(row.best_size);
    tuning.append(record);
  }
  py::dict stop;
  stop["patience"] = records.grown.stop.patience;
  stop["size_limit"] = records.grown.stop.size_limit;
  stop["queue_empty"] = records.grown.stop.queue_empty;
  stop["leaf_limit"] = records.grown.stop.leaf_limit;
  py::dict sizes;
  sizes["before_simplification"] = counts_record(records.grown.sizes.before_simplification);
  sizes["after_simplification"] = counts_record(records.grown.sizes.after_simplification);
  py::dict record;
  record["tuning"] = tuning;
  record["stop"] = stop;
  record["sizes"] = sizes;
  return record;
}

// Ctrl-C while the core runs: the exception its handler raised, kept (under
// the GIL) until the extraction has stopped at its next expansion, then
// raised in the caller. A signal is met either by the check before each
// expansion or by the Python code of a callback.
using Interruption = std::optional<py::error_already_set>;

// Calls a Python callback from the core (the GIL released); its errors never
// stop the extraction, an interrupt met in it does.
template <typename... Arguments>
void call_back(const py::function& callback, Interruption& interruption, Arguments&&... arguments) {
  if (!callback) return;
  py::gil_scoped_acquire gil;
  if (interruption.has_value()) return;
  try {
    callback(std::forward<Arguments>(arguments)...);
  } catch (py::error_already_set& error) {
    if (error.matches(PyExc_KeyboardInterrupt)) interruption = error;
  }
}

// The package's observer: the console's text of the events into a stream
// (whose lines go to `on_line`), the progress told to `on_progress` as
// ("expansions", the count so far) at each expansion and, with size_limits
// simplified, as ("tests", the internal nodes of the tree that stays) after
// each expansion that stands, and the interrupt checked before each
// expansion.
class PackageObserver : public TextObserver {
 public:
  PackageObserver(std::FILE* out, py::function on_progress, Interruption& interruption)
      : TextObserver(out), on_progress_(std::move(on_progress)), interruption_(interruption) {}

  void queue_removal(float priority) override {
    TextObserver::queue_removal(priority);
    call_back(on_progress_, interruption_, std::string("expansions"), ++expansions_);
  }
  void tree_grown(int32_t internal_nodes, int32_t leaves) override {
    TextObserver::tree_grown(internal_nodes, leaves);
    call_back(on_progress_, interruption_, std::string("tests"), internal_nodes);
  }
  bool stop_requested() override {
    py::gil_scoped_acquire gil;
    if (!interruption_.has_value() && PyErr_CheckSignals() != 0) interruption_ = py::error_already_set();
    return interruption_.has_value();
  }

 private:
  py::function on_progress_;
  Interruption& interruption_;
  int64_t expansions_ = 0;
};

py::function optional_function(const py::object& value) {
  return value.is_none() ? py::function() : value.cast<py::function>();
}

// One extraction's problem, settings and oracle as the package hands them
// over, held for the service's request (which borrows them). Exactly one of
// `network` (layers, classification) and `label` (a callable from codes to
// class indices) is given.
struct PackageProblem {
  AttributeSet attributes;
  ExampleSet training_set;
  ExampleSet validation_set;
  ExampleSet test_set;
  std::vector<float> training_weights;
  InductionOptions options;
  RandomState random;
  ExtractionKind kind = ExtractionKind::silvix;
  LoadedNetworks networks;
  OracleInForce handed;
  std::shared_ptr<PythonOracle> oracle = std::make_shared<PythonOracle>();

  ExtractionRequest request() {
    return {attributes, training_set, training_weights, validation_set, test_set, options,
            kind, handed, networks, random};
  }
};

std::unique_ptr<PackageProblem> package_problem(const py::list& attribute_descriptions, const Codes& training,
                                                const py::object& validation, const py::object& validation_labels,
                                                const py::dict& settings, const std::string& variant,
                                                const py::object& network, const py::object& label) {
  auto problem = std::make_unique<PackageProblem>();
  problem->attributes = make_attributes(attribute_descriptions);
  const AttributeSet& attributes = problem->attributes;
  fill_examples(problem->training_set, training, attributes);
  problem->training_weights.assign(static_cast<size_t>(problem->training_set.count), 1.0f);
  if (!validation.is_none()) {
    fill_examples(problem->validation_set, validation.cast<Codes>(), attributes);
    set_labels(problem->validation_set, validation_labels);
  }
  seed_random(problem->random, 100);
  apply_settings(problem->options, problem->random, settings);
  problem->kind = kind_named(variant);

  OracleInForce& handed = problem->handed;
  if (!network.is_none()) {
    problem->networks.network = network_from_python(network.cast<py::sequence>());
  } else if (!label.is_none()) {
    std::shared_ptr<PythonOracle> oracle = problem->oracle;
    oracle->label = label.cast<py::function>();
    handed.block = [oracle](const std::vector<const Example*>& examples, const AttributeSet& attributes,
                            std::vector<int32_t>& classes) { classes = oracle->classes_of(examples, attributes); };
    handed.label = [oracle](const Example& example, const AttributeSet& attributes) {
      const std::vector<int32_t> classes = oracle->classes_of({&example}, attributes);
      if (classes.size() != 1 || classes[0] < 0 || classes[0] >= attributes.class_count) {
        fatal_error("the oracle gave no class for an example");
      }
      return classes[0];
    };
    // The model is called under the GIL: candidates on several threads may
    // share it, but a block is never split over threads.
    handed.label_shared = true;
    if (validation_labels.is_none()) {
      // Labelled once here, so that measuring fidelity calls no model per example.
      label_with_oracle(problem->validation_set, attributes, choose_oracle(handed, problem->networks));
    }
  } else {
    throw py::value_error("a network or a labelling function is needed");
  }
  return problem;
}

// The package's text of a run: the console's text of its events into a line
// stream (each line to `on_line` as it is written), the progress told to
// `on_progress` (PackageObserver), and a Ctrl-C met while the core runs
// raised once the core has stopped.
struct PackageRun {
  PackageRun(const py::object& on_line, const py::object& on_progress)
      : interruption(std::make_shared<Interruption>()),
        line_handler(optional_function(on_line)),
        out([handler = line_handler, interruption = interruption](const std::string& line) {
          call_back(handler, *interruption, line);
        }),
        observer(out.file(), optional_function(on_progress), *interruption) {}

  // Runs `body` with the GIL released; its failure, or an interruption met
  // in it, is raised.
  template <typename Body>
  void run(Body&& body) {
    try {
      py::gil_scoped_release release;
      body();
      std::fflush(out.file());
    } catch (const FatalError&) {
      raise_interruption();
      throw;
    }
    raise_interruption();
  }
  void raise_interruption() {
    if (!interruption->has_value()) return;
    py::error_already_set error = **interruption;
    interruption->reset();
    throw error;
  }

  std::shared_ptr<Interruption> interruption;
  py::function line_handler;
  LineStream out;
  PackageObserver observer;
};

// The package's Tree of a grown tree read with the problem's attributes.
std::unique_ptr<Tree> package_tree(GrownTree& grown, AttributeSet attributes) {
  auto tree = std::make_unique<Tree>();
  tree->root = std::move(grown.tree);
  tree->view = std::move(grown.view);
  tree->attributes = std::move(attributes);
  return tree;
}

// Runs one extraction through the service. `on_line` (each line of the
// console's text of the run) and `on_progress` (PackageObserver) may be None.
// Returns the tree, what the console would have printed, the number of oracle
// calls and the extraction's records (extraction_record).
py::dict run_extraction(const py::list& attribute_descriptions, const Codes& training, const py::object& validation,
                        const py::object& validation_labels, const py::dict& settings, const std::string& variant,
                        const py::object& network, const py::object& label, const py::object& on_line,
                        const py::object& on_progress) {
  std::unique_ptr<PackageProblem> problem = package_problem(attribute_descriptions, training, validation,
                                                            validation_labels, settings, variant, network, label);
  PackageRun run(on_line, on_progress);
  const ExtractionRequest request = problem->request();
  ExtractionRecords records;
  run.run([&] { records = silvix::extract(request, run.observer, parameter_report(run.out.file(), problem->kind)); });
  py::dict result = extraction_record(records);
  result["tree"] = py::cast(package_tree(records.grown, std::move(problem->attributes)));
  result["output"] = run.out.text();
  result["oracle_calls"] = problem->oracle->calls;
  return result;
}

// A tuned extraction whose runs grow elsewhere (service/extraction_service.h),
// the part that stays here: made by tuning_plan (None when the settings do not
// tune), which labels the examples the runs are scored on; `runs` counts the
// runs to grow (each by tuning_run on the same arguments); choose takes their
// results in order and gives the records of the extraction as extract gives
// them, its text without the kept run's (which that run's result holds).
class PackageTuning {
 public:
  PackageTuning(std::unique_ptr<PackageProblem> problem, const py::object& on_line)
      : problem_(std::move(problem)), request_(problem_->request()) {
    PackageRun run(on_line, py::none());
    run.run([&] { plan_ = plan_tuning(request_, run.observer); });
    output_ = run.out.text();
  }
  bool tunes() const { return !plan_.runs.empty(); }
  size_t runs() const { return plan_.runs.size(); }
  std::vector<std::vector<size_t>> units() const { return tuning_units(plan_.runs); }
  std::string output() const { return output_; }
  int64_t oracle_calls() const { return problem_->oracle->calls; }

  py::dict choose(const py::list& results, const py::object& on_line) {
    if (results.size() != plan_.runs.size()) throw py::value_error("a result is needed for every tuning run");
    std::vector<GrownTree> grown(plan_.runs.size());
    std::vector<const GrownTree*> trees;
    for (size_t i = 0; i < grown.size(); ++i) {
      const py::dict result = results[i].cast<py::dict>();
      grown[i].tree = tree_from_bytes(result["tree"].cast<std::string>(), "a tuning run's result");
      grown[i].view = tuning_run_view(request_, plan_.runs[i]);
      trees.push_back(&grown[i]);
    }
    PackageRun run(on_line, py::none());
    TuningChoice choice;
    run.run([&] { choice = choose_tuning_run(request_, plan_, trees, run.observer); });
    ExtractionRecords records;
    records.grown = std::move(grown[choice.kept]);
    records.tuning = std::move(choice.table);
    const py::dict kept = results[choice.kept].cast<py::dict>();
    py::dict record = extraction_record(records);
    record["stop"] = kept["stop"];
    record["sizes"] = kept["sizes"];
    record["kept"] = choice.kept;
    record["tree"] = py::cast(package_tree(records.grown, attributes_without_distributions(problem_->attributes)));
    record["output"] = run.out.text();
    return record;
  }

 private:
  std::unique_ptr<PackageProblem> problem_;
  ExtractionRequest request_;
  TuningPlan plan_;
  std::string output_;
};

py::object tuning_plan(const py::list& attribute_descriptions, const Codes& training, const py::object& validation,
                       const py::object& validation_labels, const py::dict& settings, const std::string& variant,
                       const py::object& network, const py::object& label, const py::object& on_line) {
  auto tuning = std::make_unique<PackageTuning>(
      package_problem(attribute_descriptions, training, validation, validation_labels, settings, variant, network,
                      label),
      on_line);
  if (!tuning->tunes()) return py::none();
  return py::cast(std::move(tuning));
}

// Grows the runs `indexes` (ascending) of a tuned extraction's grid together,
// on the arguments of tuning_plan. Per run: its tree as bytes, its text as
// extract prints the kept run's, its records (stop, sizes); or the "error"
// that ended it (or None, not grown after an earlier failure). The oracle
// calls of them all come with the first.
py::list run_tuning_group(const py::list& attribute_descriptions, const Codes& training, const py::object& validation,
                     const py::object& validation_labels, const py::dict& settings, const std::string& variant,
                     const py::object& network, const py::object& label, const std::vector<size_t>& indexes) {
  std::unique_ptr<PackageProblem> problem = package_problem(attribute_descriptions, training, validation,
                                                            validation_labels, settings, variant, network, label);
  std::vector<std::unique_ptr<PackageRun>> texts;
  std::vector<ExtractionObserver*> observers;
  for (size_t k = 0; k < indexes.size(); ++k) {
    texts.push_back(std::make_unique<PackageRun>(py::none(), py::none()));
    observers.push_back(&texts.back()->observer);
  }
  const ExtractionRequest request = problem->request();
  std::vector<TuningRunResult> grown;
  PackageRun run{py::none(), py::none()};
  run.run([&] {
    grown = extract_tuning_runs(request, indexes, observers, [&texts, &problem](size_t k) {
      return parameter_report(texts[k]->out.file(), problem->kind);
    });
  });
  py::list results;
  for (size_t k = 0; k < grown.size(); ++k) {
    py::dict result;
    if (grown[k].error) {
      try {
        std::rethrow_exception(grown[k].error);
      } catch (const FatalError& fatal) {
        result["error"] = fatal.title.empty() ? fatal.message : fatal.title + ": " + fatal.message;
      }
    } else if (!grown[k].grown.tree) {
      result["error"] = py::none();
    } else {
      ExtractionRecords records;
      records.grown = std::move(grown[k].grown);
      result = extraction_record(records);
      result.attr("pop")("tuning");
      result["tree"] = py::bytes(tree_bytes(*records.grown.tree));
      result["output"] = texts[k]->out.text();
    }
    result["oracle_calls"] = k == 0 ? problem->oracle->calls : 0;
    results.append(result);
  }
  return results;
}

// The classes the network gives the rows of codes.
py::array_t<int64_t> network_classes(const py::list& attribute_descriptions, const Codes& codes,
                                     const py::sequence& network) {
  const AttributeSet attributes = make_attributes(attribute_descriptions);
  ExampleSet set;
  fill_examples(set, codes, attributes);
  LoadedNetworks networks;
  networks.network = network_from_python(network);
  py::array_t<int64_t> classes(set.count);
  auto view = classes.mutable_unchecked<1>();
  for (int32_t i = 0; i < set.count; ++i) {
    view(i) = network_oracle(networks.network, set.examples[static_cast<size_t>(i)], attributes);
  }
  return classes;
}

// A JSON value as Python holds it: dicts, lists, str, float (an integral
// number as int), bool and None. Strings that are not UTF-8 are refused.
py::str python_text(std::string_view text, const std::string& source) {
  PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), nullptr);
  if (decoded == nullptr) {
    PyErr_Clear();
    fatal_error(source + ": the string " + printable_text(text) + " is not UTF-8");
  }
  return py::reinterpret_steal<py::str>(decoded);
}

py::object python_value(const JsonValue& value, const std::string& source) {
  switch (value.kind) {
    case JsonValue::NUL:
      return py::none();
    case JsonValue::BOOLEAN:
      return py::bool_(value.boolean);
    case JsonValue::NUMBER:
      if (std::isfinite(value.number) && value.number == std::floor(value.number) && std::fabs(value.number) < 9.0e15) {
        return py::int_(static_cast<int64_t>(value.number));
      }
      return py::float_(value.number);
    case JsonValue::STRING:
      return python_text(value.text(), source);
    case JsonValue::ARRAY: {
      py::list items;
      for (const JsonValue& item : value.items()) items.append(python_value(item, source));
      return items;
    }
    case JsonValue::OBJECT: {
      py::dict members;
      for (const JsonMember& member : value.members()) {
        const py::str name = python_text(member.name, source);
        if (!members.contains(name)) members[name] = python_value(member.value, source);
      }
      return members;
    }
  }
  return py::none();
}

// The value of the top-level member `name` of a tree document, or None; the
// document read by the core's reader, whose errors name the source.
py::object tree_file_member(const std::string& text, const std::string& source, const std::string& name) {
  JsonDocument parsed;
  try {
    parsed = parse_json(text);
  } catch (const JsonError& error) {
    fatal_error(source + ": not a tree file: " + error.what());
  }
  const JsonValue* member = parsed.root().find(name);
  return member == nullptr ? py::object(py::none()) : python_value(*member, source);
}

// A saved tree; with `columns` (attribute descriptions as extract takes them,
// without the class) it reads rows of those attributes, through the view the
// tree was grown in when it holds missing values as values, and refuses
// attributes it does not fit.
std::unique_ptr<Tree> tree_from_text(const std::string& text, const std::string& source, const py::object& columns) {
  if (columns.is_none()) {
    SavedTree saved = tree_from_json(text, source);
    auto tree = std::make_unique<Tree>();
    tree->attributes = std::move(saved.attributes);
    tree->root = std::move(saved.root);
    return tree;
  }
  // The columns, the class as the tree holds it.
  py::list descriptions = columns.cast<py::list>();
  std::vector<double> offsets;
  for (const py::handle& item : descriptions) {
    const py::dict description = py::reinterpret_borrow<py::dict>(item);
    offsets.push_back(description.contains("offset") ? description["offset"].cast<double>() : 0.0);
  }
  offsets.push_back(0.0);
  SavedTree saved = tree_from_json(text, source, offsets);
  py::list all(descriptions);
  py::dict klass;
  const Attribute& held = saved.attributes.attributes.back();
  klass["name"] = held.name;
  klass["type"] = attribute_type_name(held.type);
  if (held.type == ATTR_NOMINAL) klass["values"] = held.value_names;
  all.append(klass);
  AttributeSet loaded = make_attributes(all);
  std::optional<MissingValueView> view = view_of_saved_attributes(saved.attributes, loaded);
  if (!view) {
    const std::string mismatch = attribute_mismatch(saved.attributes, loaded);
    if (!mismatch.empty()) fatal_error(source + ": the package's columns do not fit the tree: " + mismatch);
  }
  auto tree = std::make_unique<Tree>();
  tree->view = std::move(view);
  tree->attributes = std::move(loaded);
  tree->root = std::move(saved.root);
  return tree;
}

// The tree as records for the package's reports and drawing, its texts
// legible or classic, thresholds with at most `decimals` decimals (-1: no
// bound): "listing"; "rules", one record a leaf; "root", the nodes nested,
// each with its pre-order "number", its class and counts, and an internal
// node's box "test" lines, edge labels ("branches"), the tested attribute of
// each condition ("columns") and "children".
py::dict tree_records(const Tree& tree, bool legible, int32_t decimals) {
  const TreeText text{legible ? TREE_TEXT_LEGIBLE : TREE_TEXT_CLASSIC, decimals};
  const AttributeSet& attributes = tree.tested();
  const NodeNumbering numbering = number_nodes(*tree.root);
  std::map<const TreeNode*, int32_t> numbers;
  for (size_t n = 0; n < numbering.nodes.size(); ++n) numbers[numbering.nodes[n]] = static_cast<int32_t>(n);
  std::function<py::dict(const TreeNode&)> node_record = [&](const TreeNode& node) {
    py::dict record;
    record["number"] = numbers.at(&node);
    record["leaf"] = node.is_leaf;
    record["class"] = node.majority_class;
    record["label"] = class_label(attributes, node.majority_class);
    record["cases"] = node.class_weight;
    record["samples"] = node.sample_class_count;
    if (node.is_leaf || node.split == nullptr) return record;
    record["test"] = split_lines(*node.split, attributes, text);
    record["branches"] = branch_labels(*node.split, attributes);
    std::vector<int32_t> columns;
    if (node.split->kind == SPLIT_M_OF_N) {
      for (const MofNCondition& condition : node.split->conditions) columns.push_back(condition.attribute);
    } else {
      columns.push_back(node.split->attribute);
    }
    record["columns"] = columns;
    py::list children;
    for (const auto& child : node.children) {
      if (child != nullptr) children.append(node_record(*child));
    }
    record["children"] = children;
    return record;
  };
  py::list rules;
  int32_t number_of_rule = 0;
  for (const LeafRule& rule : leaf_rules(*tree.root, attributes, text)) {
    py::dict record;
    record["text"] = rule_text(rule, ++number_of_rule, attributes, text);
    record["conditions"] = rule.conditions;
    record["leaf"] = numbers.at(rule.leaf);
    record["class"] = rule.klass;
    record["class_cases"] = rule.class_cases;
    record["cases"] = rule.cases;
    record["class_samples"] = rule.class_samples;
    record["samples"] = rule.samples;
    rules.append(record);
  }
  LineStream listing(nullptr);
  print_listing(listing.file(), tree.root.get(), attributes, text);
  py::dict records;
  records["listing"] = listing.text();
  records["rules"] = rules;
  records["root"] = node_record(*tree.root);
  return records;
}

// Where the rows of codes go: for each row, every node it reaches (numbered
// as tree_records numbers them) and the share of the row that gets there, as
// three arrays (row, node, share) in row order.
py::tuple tree_reach(const Tree& tree, const Codes& codes) {
  ExampleSet set;
  fill_examples(set, codes, tree.attributes);
  if (tree.view) set = view_examples(*tree.view, set);
  const NodeNumbering numbering = number_nodes(*tree.root);
  std::vector<int64_t> rows;
  std::vector<int64_t> nodes;
  std::vector<double> shares;
  std::vector<std::pair<int32_t, double>> reached;
  for (int32_t i = 0; i < set.count; ++i) {
    reach_nodes(numbering, set.examples[static_cast<size_t>(i)], reached);
    for (const auto& [node, share] : reached) {
      rows.push_back(i);
      nodes.push_back(node);
      shares.push_back(share);
    }
  }
  return py::make_tuple(py::array_t<int64_t>(static_cast<py::ssize_t>(rows.size()), rows.data()),
                        py::array_t<int64_t>(static_cast<py::ssize_t>(nodes.size()), nodes.data()),
                        py::array_t<double>(static_cast<py::ssize_t>(shares.size()), shares.data()));
}

// Checks the settings as extract applies them, extracting nothing: the
// package refuses a bad value before it calls the model.
void check_settings(const py::dict& settings) {
  InductionOptions options;
  for (const auto& [key, value] : settings) {
    const std::string name = key.cast<std::string>();
    // The package checks the seed itself.
    if (name == "seed" || value.is_none()) continue;
    const Setting* setting = find_setting(name);
    if (setting == nullptr || setting->access == SETTING_EXTRACTION) throw py::value_error("unknown setting " + name);
    apply_setting(options, *setting, value);
  }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of silvix.";
  static py::exception<FatalError> error(m, "SilvixError", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr pointer) {
    try {
      if (pointer) std::rethrow_exception(pointer);
    } catch (const FatalError& fatal) {
      const std::string text = fatal.title.empty() ? fatal.message : fatal.title + ": " + fatal.message;
      // A message quoting a byte of a broken file is not UTF-8: the byte is shown escaped.
      PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace");
      PyErr_SetObject(error.ptr(), message);
      Py_XDECREF(message);
    }
  });
  py::class_<Tree>(m, "Tree")
      .def("listing", &Tree::listing)
      .def("dot", &Tree::dot)
      .def("rules", &Tree::rules)
      .def("json", &Tree::json)
      .def("predict", &Tree::predict)
      .def("counts", &Tree::counts)
      .def("attributes", &Tree::attribute_descriptions)
      .def("expansions", &Tree::expansions)
      .def("expansion_orders", &Tree::expansion_orders)
      .def("set_expansion_orders", &Tree::set_expansion_orders, py::arg("orders"))
      .def("prefix", &Tree::prefix, py::arg("n"));
  m.def("tree_file_member", &tree_file_member, py::arg("text"), py::arg("source"), py::arg("name"));
  m.def("tree_from_json", &tree_from_text, py::arg("text"), py::arg("source"), py::arg("columns") = py::none());
  m.def("extract", &run_extraction, py::arg("attributes"), py::arg("training"), py::arg("validation"),
        py::arg("validation_labels"), py::arg("settings"), py::arg("variant"), py::arg("network"),
        py::arg("label"), py::arg("on_line"), py::arg("on_progress"));
  py::class_<PackageTuning>(m, "TuningPlan")
      .def_property_readonly("runs", &PackageTuning::runs)
      .def_property_readonly("units", &PackageTuning::units)
      .def_property_readonly("output", &PackageTuning::output)
      .def_property_readonly("oracle_calls", &PackageTuning::oracle_calls)
      .def("choose", &PackageTuning::choose, py::arg("results"), py::arg("on_line"));
  m.def("tuning_plan", &tuning_plan, py::arg("attributes"), py::arg("training"), py::arg("validation"),
        py::arg("validation_labels"), py::arg("settings"), py::arg("variant"), py::arg("network"),
        py::arg("label"), py::arg("on_line"));
  m.def("tuning_runs", &run_tuning_group, py::arg("attributes"), py::arg("training"), py::arg("validation"),
        py::arg("validation_labels"), py::arg("settings"), py::arg("variant"), py::arg("network"),
        py::arg("label"), py::arg("indexes"));
  m.def("settings", &user_settings);
  m.def("check_settings", &check_settings, py::arg("settings"));
  m.attr("json_nesting_limit") = kJsonNestingLimit;
  m.def("network_classes", &network_classes, py::arg("attributes"), py::arg("codes"), py::arg("network"));
  m.def("tree_records", &tree_records, py::arg("tree"), py::arg("legible"), py::arg("decimals"));
  m.def("tree_reach", &tree_reach, py::arg("tree"), py::arg("codes"));
}
