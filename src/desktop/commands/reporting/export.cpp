#include "desktop/commands/reporting/export.hpp"
#include "desktop/commands/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "application/reporting/export_render.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/save_destination.hpp"
#include "desktop/error/area_mappers.hpp"
#include "desktop/state/temporary_files.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/json_scan.hpp"
#include "platform/logging/logger.hpp"
#include "records/engine/messages.hpp"

namespace ferrovane::desktop::commands::reporting {

namespace {

namespace fs = std::filesystem;
namespace er = application::reporting::export_render;
using error::CommandError;
using json = nlohmann::json;

constexpr FrameSpec kExportFrame{kExportTarget, Area::CustomerPrograms};
constexpr std::string_view kTableArgument = "input";

CommandError export_failure(std::string_view code, std::string message) {
  return CommandError{std::string(code), std::move(message)};
}

CommandError export_write_failure(int code) {
  return export_failure(
      "IO_ERROR", "failed to write file: " + std::string(std::strerror(code != 0 ? code : EIO)));
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_export_format(std::string_view format) {
  return format == "xlsx" || format == "csv" || format == "pdf";
}

// ---- the file, through a temporary file beside it --------------------------

// A temporary file of our own in one of the program's folders (the CSV
// table's scratch), removed unless it was moved away. The file is noted in
// the data folder before it is made, so that one a kill leaves behind is
// removed at the next start (desktop/state/temporary_files.hpp).
class TemporaryBeside {
 public:
  TemporaryBeside(const fs::path& target, const fs::path& notes) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^
                           static_cast<std::uint64_t>(seed()) ^
                           static_cast<std::uint64_t>(::getpid()));
    // A hidden name of our own in the target's folder (created here, so never
    // someone else's file), with the mode a plain new file would get; the
    // target's name is cut so that the temporary one stays a legal length.
    const std::string base = target.filename().string().substr(0, 64);
    for (int attempt = 0; attempt < 64; ++attempt) {
      fs::path candidate = target.parent_path() / fmt::format(".{}.{:016x}.part", base, random());
      note_.emplace(notes, candidate);
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        path_ = std::move(candidate);
        state::temporary_created(path_);
        return;
      }
      const int code = errno;
      note_.reset();
      if (code != EEXIST) throw export_write_failure(code);
    }
    throw export_write_failure(EEXIST);
  }
  ~TemporaryBeside() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;
  const fs::path& path() const { return path_; }
  // Deletes the file (when it is still there) and its note now.
  void discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    note_.reset();
  }

 private:
  std::optional<state::TemporaryNote> note_;  // removed after the file
  fs::path path_;
};

// Writes the checked destination by `fill` into a new file beside it, renamed
// over it once complete (commands/save_destination.hpp): a failure part way
// leaves the target as it was and no temporary file behind. A write failure
// is "IO_ERROR".
void write_export_through(const DestinationCheck& checked, const fs::path& notes,
                          const std::function<void(const fs::path&)>& fill) {
  try {
    write_checked_destination(checked, notes, TemporaryForm::part, 0666,
                              [&](const NewFile& file) { fill(file.path); });
  } catch (const std::system_error& e) {
    throw export_write_failure(e.code().value());
  }
}

void write_export_bytes(const fs::path& file, const std::string& bytes) {
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw export_write_failure(errno);
    std::string_view rest(bytes);
    while (!rest.empty()) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int code = errno;
        ::close(fd);
        throw export_write_failure(code);
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) throw export_write_failure(errno);
  }
}

// The chosen path as the export writes it, or the refusal: not a save path
// (a NUL, relative, no file name) "IO_ERROR" "invalid save path"; one of the
// program's own files VALIDATION_ERROR kOwnFilesText.
DestinationCheck check_export_destination(const CommandState& state, const fs::path& chosen) {
  auto checked = check_save_destination(state, chosen);
  switch (checked.verdict) {
    case DestinationVerdict::allowed:
      return checked;
    case DestinationVerdict::not_a_path:
      throw export_failure("IO_ERROR", "invalid save path");
    case DestinationVerdict::own_file:
      throw export_failure("VALIDATION_ERROR", std::string(kOwnFilesText));
    case DestinationVerdict::unresolvable:
      throw export_failure("IO_ERROR", "failed to write file: " + checked.reason);
  }
  throw export_failure("IO_ERROR", "invalid save path");
}

// ---- the table as the payload text holds it --------------------------------

// What the first reading of the payload found: the table's name, format and
// labels, how many rows it has, what the writers would refuse in them, and
// which "input" member and which "rows" in it are the ones read (a key given
// twice counts once, its last value, as for every command's arguments).
struct TableRequest {
  std::string name;
  std::string format;
  std::vector<std::string> columns;
  std::size_t column_count = 0;
  std::size_t row_count = 0;
  er::TableCheck csv_check{"csv"};
  er::TableCheck xlsx_check{"xlsx"};
  std::size_t input_member = 0;  // 1-based, of the payload's "input" members
  std::size_t rows_member = 0;   // 1-based, of that input's "rows" values
  bool quick = false;            // the quick reading took the whole text
};

// A CSV table is checked and written in one reading: when the input names the
// format "csv" and gives its labels before its rows (as the front end sends
// them), the rows go to a CSV writer into a hidden file of our own as they are
// checked, and the file is moved where the dialog points afterwards. Whatever
// would make that file another table's than the one the request ends with (a
// later input, format, labels or rows), a writer's failure or a table past the
// limits drops it; the rows are then read again after the dialog, as for the
// other formats.
struct CsvScratch {
  CsvScratch(const fs::path& folder, const fs::path& notes) : file(folder / "export.csv", notes) {}
  TemporaryBeside file;
  std::unique_ptr<er::TableWriter> writer;
  bool dropped = false;
  std::size_t input_member = 0;
  std::size_t rows_member = 0;

  bool writing() const { return writer != nullptr && !dropped; }
  void drop() {
    dropped = true;
    writer.reset();
  }
  // Runs one step of the writer; its failure drops the file.
  template <class Step>
  void step(Step&& fn) {
    if (!writing()) return;
    try {
      fn(*writer);
    } catch (const std::exception&) {
      drop();
    }
  }
};

// One pass of the JSON text of the payload {"input": {"name", "format",
// "columns", "rows"}} (or the input as the array [name, format, columns,
// rows]), event by event, never holding the rows: the first pass checks
// every rule of the argument's reader with the reader's own failure texts
// and collects a TableRequest; the second gives the rows of the chosen input
// to a writer, cell by cell. The texts follow the reader on a value: an
// object's members are judged in the order of their keys, a key given twice
// counts with its last value, and the first failure within a member ends
// that member's reading.
class TablePayloadReader {
 public:
  // The checking pass; given a scratch, it writes a CSV table as it checks it.
  explicit TablePayloadReader(TableRequest& request, CsvScratch* scratch = nullptr)
      : request_(request), scratch_(scratch) {}
  // The writing pass over the same text, once checked.
  TablePayloadReader(TableRequest& request, er::TableWriter& writer)
      : request_(request), writer_(&writer) {}

  // The failure text of the argument, or nothing when it reads.
  std::optional<std::string> verdict(std::string_view command) const {
    if (syntax_) return detail::payload_text_refusal(*syntax_);
    if (input_seen_ == 0)
      return invalid_args_text(command, kTableArgument,
                               missing_key_reason(command, kTableArgument));
    if (auto reason = input_reason()) return invalid_args_text(command, kTableArgument, *reason);
    return std::nullopt;
  }

  // ---- the parser's events ----
  bool null() { return scalar(records::found::null_value(false), nullptr); }
  bool boolean(bool v) { return scalar(records::found::boolean(v), nullptr); }
  bool number_integer(json::number_integer_t v) {
    return scalar(records::found::integer(static_cast<std::int64_t>(v)), nullptr);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar(records::found::integer(static_cast<std::uint64_t>(v)), nullptr);
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    return scalar(records::found::floating(v), nullptr);
  }
  bool string(json::string_t& v) { return text(v, &v); }
  // A text value as a view into the payload (or the reading's buffer): a cell
  // goes on without a copy of its own.
  bool text(std::string_view v, json::string_t* owned = nullptr) {
    const Slot slot = take_slot();
    if (slot == Slot::cell) {
      if (writing()) {
        writer_->cell(v);
      } else if (!writer_) {
        request_.csv_check.cell(v);
        request_.xlsx_check.cell(v);
        if (scratch_ != nullptr) scratch_->step([&](er::TableWriter& w) { w.cell(v); });
      }
      return true;
    }
    std::string found(records::found::string(v));
    json::string_t value = owned != nullptr ? std::move(*owned) : json::string_t(v);
    return value_in(slot, std::move(found), &value);
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    Frame& f = frames_.back();
    if (f.kind == Kind::payload) {
      if (k == kTableArgument) {
        begin_input();
        next_ = Slot::input;
      } else {
        next_ = Slot::ignored;
      }
    } else if (f.kind == Kind::input_object) {
      next_ = field_slot(k);
      if (next_ != Slot::ignored) begin_field(next_);
    } else {
      next_ = Slot::ignored;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    syntax_ = e.what();
    return false;
  }

 private:
  // Where a value stands, which says what it must be.
  enum class Slot : std::uint8_t {
    payload,
    input,
    name,
    format,
    columns,
    rows,
    column,
    row,
    cell,
    ignored
  };
  // The containers being read.
  enum class Kind : std::uint8_t { payload, input_object, input_array, columns, rows, row, skip };
  struct Frame {
    Kind kind;
    std::size_t elements = 0;
  };
  // One member of the input: whether it was given and its first failure.
  struct Member {
    bool given = false;
    std::optional<std::string> failure;
  };
  enum Field : std::uint8_t { kName, kFormat, kColumns, kRows, kFields };

  static Slot field_slot(std::string_view k) {
    if (k == "name") return Slot::name;
    if (k == "format") return Slot::format;
    if (k == "columns") return Slot::columns;
    if (k == "rows") return Slot::rows;
    return Slot::ignored;
  }
  static Field field_of(Slot s) {
    switch (s) {
      case Slot::name:
        return kName;
      case Slot::format:
        return kFormat;
      case Slot::columns:
      case Slot::column:
        return kColumns;
      default:
        return kRows;
    }
  }

  bool writing() const {
    return writer_ != nullptr && input_seen_ == request_.input_member &&
           rows_seen_ == request_.rows_member;
  }

  // The slot of the value that starts now.
  Slot take_slot() {
    if (frames_.empty()) return Slot::payload;
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::payload:
      case Kind::input_object:
        return next_;
      case Kind::input_array: {
        const std::size_t i = f.elements++;
        if (i >= 4 || input_.stopped) return Slot::ignored;
        const Slot s = i == 0   ? Slot::name
                       : i == 1 ? Slot::format
                       : i == 2 ? Slot::columns
                                : Slot::rows;
        begin_field(s);
        return s;
      }
      case Kind::columns:
        return input_.members[kColumns].failure ? Slot::ignored : Slot::column;
      case Kind::rows:
        return input_.members[kRows].failure ? Slot::ignored : Slot::row;
      case Kind::row:
        return input_.members[kRows].failure ? Slot::ignored : Slot::cell;
      case Kind::skip:
        return Slot::ignored;
    }
    return Slot::ignored;
  }

  void begin_input() {
    ++input_seen_;
    rows_seen_ = 0;
    input_ = InputSeen{};
    if (scratch_ != nullptr && scratch_->writing()) scratch_->drop();
    if (!writer_) {
      request_ = TableRequest{};
      request_.input_member = input_seen_;
    }
  }
  void begin_field(Slot s) {
    const Field f = field_of(s);
    input_.members[f] = Member{true, std::nullopt};
    if (scratch_ != nullptr && scratch_->writing() && (s == Slot::format || s == Slot::columns))
      scratch_->drop();
    if (s == Slot::rows) {
      ++rows_seen_;
      if (!writer_) {
        request_.row_count = 0;
        request_.csv_check = er::TableCheck("csv");
        request_.xlsx_check = er::TableCheck("xlsx");
        request_.rows_member = rows_seen_;
        if (scratch_ != nullptr) open_scratch();
      }
    } else if (s == Slot::columns && !writer_) {
      request_.columns.clear();
      request_.column_count = 0;
    }
  }
  // The scratch writer for the rows that start now, when this input has given
  // the format "csv" and its labels; rows given a second time drop it.
  void open_scratch() {
    if (scratch_->dropped) return;
    if (scratch_->writer) return scratch_->drop();
    const Member& format = input_.members[kFormat];
    const Member& columns = input_.members[kColumns];
    if (!format.given || format.failure || request_.format != "csv" || !columns.given ||
        columns.failure || request_.column_count > kMaxExportColumns)
      return;
    try {
      scratch_->writer = er::open_table_file("", "csv", request_.columns, 0, scratch_->file.path());
      scratch_->input_member = input_seen_;
      scratch_->rows_member = rows_seen_;
    } catch (const std::exception&) {
      scratch_->drop();
    }
  }

  // The first failure of a member; in the array form it ends the input's reading.
  void fail(Field f, std::string reason) {
    if (input_.members[f].failure) return;
    input_.members[f].failure = std::move(reason);
    if (input_.array_form && !input_.stopped) {
      input_.stopped = true;
      input_.array_failure = input_.members[f].failure;
    }
  }

  bool scalar(std::string found, json::string_t* text) {
    return value_in(take_slot(), std::move(found), text);
  }

  bool value_in(Slot slot, std::string found, json::string_t* text) {
    if (writer_) return true;  // the writing pass takes only cells
    namespace msg = records::message;
    switch (slot) {
      case Slot::payload:
      case Slot::ignored:
        break;
      case Slot::input:
        input_.scalar_failure = msg::invalid_type(found, "struct ExportTableInput");
        break;
      case Slot::name:
      case Slot::format:
        if (text == nullptr) {
          fail(field_of(slot), msg::invalid_type(found, "a string"));
        } else {
          (slot == Slot::name ? request_.name : request_.format) = std::move(*text);
        }
        break;
      case Slot::columns:
      case Slot::rows:
      case Slot::row:
        fail(field_of(slot), msg::invalid_type(found, "a sequence"));
        break;
      case Slot::column:
        if (text == nullptr) {
          fail(kColumns, msg::invalid_type(found, "a string"));
        } else {
          // Labels past the limit are counted, not kept: the table is refused.
          if (request_.columns.size() <= kMaxExportColumns)
            request_.columns.push_back(std::move(*text));
          ++request_.column_count;
        }
        break;
      case Slot::cell:
        fail(kRows, msg::invalid_type(found, "a string"));
        break;
    }
    return true;
  }

  bool open(bool array) {
    const Slot slot = take_slot();
    Kind kind = Kind::skip;
    switch (slot) {
      case Slot::payload:
        kind = array ? Kind::skip : Kind::payload;
        break;
      case Slot::input:
        kind = array ? Kind::input_array : Kind::input_object;
        input_.array_form = array;
        input_.object_form = !array;
        break;
      case Slot::columns:
        kind = array ? Kind::columns : Kind::skip;
        break;
      case Slot::rows:
        kind = array ? Kind::rows : Kind::skip;
        break;
      case Slot::row:
        if (array) {
          kind = Kind::row;
          if (writing()) {
            writer_->begin_row();
          } else if (!writer_) {
            ++request_.row_count;
            request_.csv_check.begin_row();
            request_.xlsx_check.begin_row();
            if (scratch_ != nullptr) {
              if (request_.row_count > kMaxExportRows && scratch_->writing()) scratch_->drop();
              scratch_->step([](er::TableWriter& w) { w.begin_row(); });
            }
          }
        }
        break;
      default:
        break;
    }
    if (kind == Kind::skip && slot != Slot::ignored && slot != Slot::payload) {
      // A container where a text, a list or the input was wanted.
      value_in(slot, std::string(array ? records::found::sequence : records::found::map), nullptr);
    }
    frames_.push_back(Frame{kind});
    return true;
  }

  bool close() {
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.kind == Kind::row) {
      if (writing()) {
        writer_->end_row();
      } else if (!writer_ && !input_.members[kRows].failure) {
        request_.csv_check.end_row();
        request_.xlsx_check.end_row();
        if (scratch_ != nullptr) scratch_->step([](er::TableWriter& w) { w.end_row(); });
      }
    } else if (f.kind == Kind::input_array) {
      input_.array_length = f.elements;
    }
    return true;
  }

  // The reader's failure for the last input, or nothing.
  std::optional<std::string> input_reason() const {
    namespace msg = records::message;
    if (input_.scalar_failure) return input_.scalar_failure;
    if (input_.array_form) {
      if (input_.array_failure) return input_.array_failure;
      if (input_.array_length < 4)
        return msg::invalid_length(input_.array_length,
                                   msg::struct_with_elements("struct", "ExportTableInput", 4));
      if (input_.array_length > 4)
        return msg::invalid_length(input_.array_length, "fewer elements in array");
      return std::nullopt;
    }
    // Members in the order of their keys, then the missing ones in declared order.
    for (const Field f : {kColumns, kFormat, kName, kRows})
      if (input_.members[f].given && input_.members[f].failure) return input_.members[f].failure;
    static constexpr std::string_view kKeys[kFields] = {"name", "format", "columns", "rows"};
    for (const Field f : {kName, kFormat, kColumns, kRows})
      if (!input_.members[f].given) return msg::missing_field(kKeys[f]);
    return std::nullopt;
  }

  struct InputSeen {
    bool object_form = false;
    bool array_form = false;
    bool stopped = false;  // the array form's reading ended at a failure
    std::optional<std::string> scalar_failure;
    std::optional<std::string> array_failure;
    std::size_t array_length = 0;
    Member members[kFields];
  };

  TableRequest& request_;
  CsvScratch* scratch_ = nullptr;
  er::TableWriter* writer_ = nullptr;
  std::vector<Frame> frames_;
  Slot next_ = Slot::ignored;
  std::size_t input_seen_ = 0;
  std::size_t rows_seen_ = 0;
  InputSeen input_;
  std::optional<std::string> syntax_;
};

// A quick reading of the payload's JSON text for the texts, lists, objects and
// literals a table is made of (the shared quick walk of JSON text), giving a
// reader the events the full parser would give it, in the same order, its
// texts as views into the payload where they hold no escapes. It reads what
// the full parser reads alike. Anything else (a number, a byte order mark,
// text that does not read) ends it with false, part way through the events:
// the caller then reads the text again with the full parser, which gives
// numbers their types and a failure its text.
template <class Reader>
struct QuickPayloadEvents {
  static constexpr bool kEvents = true;
  static constexpr bool kNumbers = false;
  static constexpr bool kByteOrderMark = false;
  static constexpr bool kNulEnds = false;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  Reader& reader;
  void start_object() { reader.start_object(kUnknown); }
  void end_object() { reader.end_object(); }
  void start_array() { reader.start_array(kUnknown); }
  void end_array() { reader.end_array(); }
  void key(json::string_t& name) { reader.key(name); }
  void text(std::string_view value) { reader.text(value); }
  void boolean(bool value) { reader.boolean(value); }
  void null() { reader.null(); }
  void number(std::string_view) {}  // never: a number ends the quick reading
};

template <class Reader>
bool quick_payload_parse(std::string_view text, Reader& reader) {
  QuickPayloadEvents<Reader> events{reader};
  return domain::shared::JsonScan<QuickPayloadEvents<Reader>>(text).run(events);
}

// The first pass: the argument's failure text, or the table it holds (and,
// given a scratch, the CSV file written as it was read). A text the quick
// reading leaves is read again by the full parser from the start, the scratch
// dropped (its rows are then written after the dialog).
std::optional<std::string> read_table_request(std::string_view command, std::string_view text,
                                              TableRequest& request,
                                              CsvScratch* scratch = nullptr) {
  {
    TablePayloadReader reader(request, scratch);
    if (quick_payload_parse(text, reader)) {
      request.quick = true;
      return reader.verdict(command);
    }
  }
  if (scratch != nullptr) scratch->drop();
  request = TableRequest{};
  TablePayloadReader reader(request, scratch);
  json::sax_parse(text, &reader);
  return reader.verdict(command);
}

// A hidden file of our own for the CSV table, in the data folder (beside the
// database, so that it is moved, not copied, when the user saves there or
// nearby on the same disk); nothing when none can be made.
std::shared_ptr<CsvScratch> make_csv_scratch(const CommandState& state) {
  std::error_code ec;
  fs::path folder =
      state.database_path.empty() ? fs::temp_directory_path(ec) : state.database_path.parent_path();
  if (ec || folder.empty()) return nullptr;
  try {
    return std::make_shared<CsvScratch>(folder, state::temporary_notes_folder(state.database_path));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Whether the scratch holds the whole table the request ended with, closed.
bool finish_scratch(CsvScratch& scratch, const TableRequest& table) {
  if (!scratch.writing() || table.format != "csv" || scratch.input_member != table.input_member ||
      scratch.rows_member != table.rows_member)
    return false;
  scratch.step([](er::TableWriter& w) { w.finish(); });
  const bool whole = scratch.writing();
  scratch.writer.reset();
  return whole;
}

// The written table moved over the temporary file beside the target (copied
// when they are on different disks).
// Nothing of the scratch stays once it is moved: neither the file nor its
// note waits for the last holder of the scratch to let it go.
void move_scratch(CsvScratch& scratch, const fs::path& file) {
  if (::rename(scratch.file.path().c_str(), file.c_str()) != 0) {
    if (errno != EXDEV) throw export_write_failure(errno);
    if (const auto failed = copy_file_bytes(scratch.file.path(), file, CopyInto::replaced))
      throw export_write_failure(failed.value());
  }
  scratch.file.discard();
}

// The second pass: the rows into `writer`.
void write_table_rows(std::string_view text, TableRequest& request, er::TableWriter& writer) {
  TablePayloadReader reader(request, writer);
  if (request.quick) {
    // The same text read quickly the first time reads so again.
    if (!quick_payload_parse(text, reader))
      throw std::logic_error("the table's text no longer reads");
    return;
  }
  if (!json::sax_parse(text, &reader))
    throw std::logic_error("the table's text no longer reads");  // checked by the first pass
}

void log_and_reject(const DeferredReply& reply, const std::string& span_name,
                    const CommandError& e) {
  detail::write_failure_event(kExportFrame, span_name, e);
  reply.reject(e);
}

}  // namespace

void save_export_file(Engine& engine, StatePtr state, const DeferredReply& reply, std::string bytes,
                      std::string default_name, std::string format, std::string span_name) {
  auto file = std::make_shared<std::string>(std::move(bytes));
  save_export_with(engine, std::move(state), reply, std::move(default_name), std::move(format),
                   std::move(span_name),
                   [file](const fs::path& temporary) { write_export_bytes(temporary, *file); });
}

void save_export_with(Engine& engine, StatePtr state, const DeferredReply& reply,
                      std::string default_name, std::string format, std::string span_name,
                      std::function<void(const fs::path&)> write) {
  const auto& dialog = engine.services().save_dialog;
  if (!dialog) {
    log_and_reject(reply, span_name, export_failure("INTERNAL", "dialog channel closed"));
    return;
  }
  const std::string upper = upper_ascii(format);
  SaveDialogRequest request{"Save " + upper + " report", upper, {format}, std::move(default_name)};
  Engine* engine_ptr = &engine;
  // A dialog that goes away without answering drops its callback, and with it
  // the deferred reply, which answers "dialog channel closed" for it.
  // The writer (and what it holds: a CSV table's scratch file) is let go
  // before the call is answered, so that nothing of it outlives the answer.
  dialog(request, [reply, engine_ptr, state = std::move(state), write = std::move(write),
                   span_name](std::optional<fs::path> chosen) mutable {
    if (!chosen) {
      write = nullptr;
      reply.resolve_text("false");  // dismissed: nothing is written
      return;
    }
    engine_ptr->spawn_blocking([reply, state, write = std::move(write), span_name,
                                chosen = *chosen]() mutable {
      platform::logging::SpanScope span(platform::logging::Level::info, kExportTarget, span_name);
      try {
        {
          const auto fill = std::move(write);
          const auto checked = check_export_destination(*state, chosen);
          write_export_through(checked, state::temporary_notes_folder(state->database_path), fill);
        }
        reply.resolve_text("true");
      } catch (const CommandError& e) {
        log_and_reject(reply, span_name, e);
      } catch (const domain::errors::CustomerProgramsError& e) {
        log_and_reject(reply, span_name, error::map_reporting_error(e));
      } catch (const std::exception& e) {
        log_and_reject(reply, span_name, export_failure("INTERNAL", e.what()));
      }
    });
  });
}

std::optional<Answer> export_table(Engine& engine, const Call& call, StatePtr state,
                                   std::string payload) {
  platform::logging::SpanScope span(platform::logging::Level::info, kExportTarget,
                                    std::string(call.name));
  // Reading the table is slow work (a CSV table is checked and written in one
  // reading, the other formats are read again into the file once the dialog
  // has answered): it runs on the blocking pool, then the dialog opens; no
  // command worker waits for either.
  const std::string span_name(call.name);
  const DeferredReply reply(engine, call, "dialog channel closed",
                            [span_name](const CommandError& e) {
                              detail::write_failure_event(kExportFrame, span_name, e);
                            });
  Engine* engine_ptr = &engine;
  auto text = std::make_shared<const std::string>(std::move(payload));
  engine.spawn_blocking([engine_ptr, reply, state, text, span_name] {
    platform::logging::SpanScope inner(platform::logging::Level::info, kExportTarget, span_name);
    auto table = std::make_shared<TableRequest>();
    auto scratch = make_csv_scratch(*state);
    // A refusal lets the CSV scratch go (its file and note) before it answers.
    auto refuse = [&](const CommandError& e) {
      scratch.reset();
      log_and_reject(reply, span_name, e);
    };
    // A malformed argument is refused before the command runs, as for any
    // command: its reader's text, no event in the command's span.
    if (auto malformed = read_table_request(span_name, *text, *table, scratch.get())) {
      scratch.reset();
      reply.reject_message(*malformed);
      return;
    }
    if (auto context = resolve_command_context(*state); !context)
      return refuse(export_failure("INTERNAL", context.error()));
    if (!is_export_format(table->format))
      return refuse(export_failure("VALIDATION_ERROR", "unsupported export format"));
    if (table->column_count > kMaxExportColumns || table->row_count > kMaxExportRows)
      return refuse(export_failure("VALIDATION_ERROR", "export table exceeds size limit"));
    // What the writer would refuse (a row of another length than the labels,
    // a text or a row past the sheet's limits) is the request's fault, refused
    // now with the area's validation text, before the dialog opens.
    const er::TableCheck& check = table->format == "csv" ? table->csv_check : table->xlsx_check;
    if (auto refused = check.failure(table->columns))
      return refuse(error::map_reporting_error(domain::errors::CustomerProgramsError(
          domain::errors::CustomerProgramsError::Variant::Validation, *refused)));

    std::string stem = er::sanitize_file_stem(table->name);
    std::string file_name = stem + "." + table->format;
    std::string format = table->format;
    if (scratch && finish_scratch(*scratch, *table)) {
      // Read once: the file is written already, the text is not needed again.
      // The writer holds the only reference to the scratch, so that a dialog
      // answering at once (before this returns) lets it go before the reply.
      save_export_with(
          *engine_ptr, state, reply, std::move(file_name), std::move(format), span_name,
          [scratch = std::move(scratch)](const fs::path& file) { move_scratch(*scratch, file); });
      return;
    }
    scratch.reset();
    save_export_with(
        *engine_ptr, state, reply, std::move(file_name), std::move(format), span_name,
        [text, table, title = er::table_title(table->name, stem)](const fs::path& file) {
          const auto writer =
              er::open_table_file(title, table->format, table->columns, table->row_count, file);
          write_table_rows(*text, *table, *writer);
          writer->finish();
        });
  });
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands::reporting
