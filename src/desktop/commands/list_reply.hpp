// The reply text of a list that is written element by element as its rows are
// read (a whole catalogue, every stock snapshot of a tenant): the text is the
// only copy of the list, and its buffer grows fourfold ahead of need.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "desktop/commands/call.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands {

// Room for at least `bytes` more in `out`. The buffer grows fourfold ahead of
// need, so that the text is moved a few times instead of at every doubling,
// and a large buffer is advised for huge pages before the text is copied into
// it (the copy is its first touch): one page fault then serves 2 MiB instead
// of 4 KiB, which is most of the cost of writing 40 MB of reply.
void make_room(std::string& out, std::size_t bytes);

// The text written so far goes out as one piece once it holds at least the
// channel's piece size; the buffer then starts again empty. A null channel
// (one that takes no pieces) keeps everything. Returns whether it went.
bool send_full_piece(std::string& out, const Reply* channel);

// A JSON array written one element at a time: `add<T>(value)` appends the
// compact text of a record of form T, `take()` closes the array. Given a
// channel that takes pieces, the text goes out in pieces as it is written
// and `take()` gives what is left after the last one.
class ListReply {
 public:
  // `room_per_element`: more than one element's text usually takes (a longer
  // one simply grows the buffer again).
  explicit ListReply(std::size_t room_per_element, const Reply* channel = nullptr)
      : room_(room_per_element),
        channel_(channel != nullptr && channel->takes_pieces() ? channel : nullptr) {
    w_.raw('[');
  }

  template <class T>
  void add(const records::form_value_t<T>& value) {
    add<T>(value, room_);
  }
  // The same, for an element known to need about `room` bytes.
  template <class T>
  void add(const records::form_value_t<T>& value, std::size_t room) {
    records::write_to<T>(next(room), value);
  }

  // Room for about `count` more elements of `bytes` each at once, so that a
  // long list whose length is known is not copied as its buffer grows (the
  // room beyond what is written is never touched, so it costs no memory).
  // Sent in pieces, the text needs room for one piece and one element.
  void expect(std::size_t count, std::size_t bytes) {
    std::size_t room = count * bytes;
    if (channel_ != nullptr) room = std::min(room, channel_->piece_bytes() + room_);
    make_room(w_.buffer(), room);
  }

  // The writer, ready for one more element written into it directly
  // (`room` as above).
  records::TextWriter& next() { return next(room_); }
  records::TextWriter& next(std::size_t room) {
    send_full_piece(w_.buffer(), channel_);
    make_room(w_.buffer(), room);
    if (!first_) w_.raw(',');
    first_ = false;
    return w_;
  }

  std::string take() {
    w_.raw(']');
    return w_.take();
  }

 private:
  records::TextWriter w_;
  std::size_t room_;
  const Reply* channel_;
  bool first_ = true;
};

}  // namespace ferrovane::desktop::commands
