// YUV4MPEG2 clips: a header line, then frames of "FRAME" lines each followed by one raw picture.
// Only 4:2:0 pictures are read.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vidbase {

struct y4m_format {
    int width = 0;
    int height = 0;
    int rate_numerator = 25;
    int rate_denominator = 1;

    // Bytes of one I420 picture: the luma plane and two chroma planes of half size, rounded up.
    std::size_t frame_size() const;
};

// Parses a header line (without its line feed); false when it is not a 4:2:0 clip header with
// sizes of 1 to 8192 and a positive rate.
bool parse_y4m_header(std::string_view line, y4m_format& format);
// Whether the line (without its line feed) begins a frame.
bool is_y4m_frame_header(std::string_view line);

// Reads the frames of a clip one after the other, from the start again after the last. A clip of
// at most held_clip_size bytes is read into memory once, so that playing it costs no file reads.
class y4m_reader {
public:
    static constexpr std::streamoff held_clip_size = 64 << 20;
    // False when the file cannot be opened or its header is not one of a 4:2:0 clip.
    bool open(const std::string& path);
    const y4m_format& format() const { return format_; }
    // The next picture; false when the clip holds no complete frame.
    bool read(std::vector<unsigned char>& picture);

private:
    bool read_line(std::string& line);
    bool read_frame(std::vector<unsigned char>& picture);

    std::ifstream file_;
    std::istringstream memory_; // the frames of a clip small enough to be held
    std::istream* in_ = &file_;
    y4m_format format_;
    std::streampos first_frame_;
};

} // namespace vidbase
