/*
 * Reads YUV4MPEG2 clips as an endless loop of raw 4:2:0 pictures. Opening parses the header line,
 * remembers where the first frame begins and, for a small clip, moves the frames into memory.
 * Reading goes through one stream pointer, so the frame code is the same for the file and the held
 * copy. Header parsing and the frame size decide how many bytes each picture takes, so a clip must
 * be opened successfully before it is read.
 */
#include "platform/vidbase/Y4M.h"

#include <charconv>

namespace vidbase {
namespace {

constexpr std::size_t max_line = 1024;
constexpr int max_side = 8192;

bool parse_int(std::string_view text, int& value)
{
    // The whole text must be a number: empty text, trailing characters and overflow fail. A minus
    // sign passes, so callers check the range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parse_rate(std::string_view text, int& numerator, int& denominator)
{
    const auto colon = text.find(':');
    return colon != std::string_view::npos && parse_int(text.substr(0, colon), numerator) &&
           parse_int(text.substr(colon + 1), denominator) && numerator > 0 && denominator > 0;
}

} // namespace

std::size_t y4m_format::frame_size() const
{
    // Odd sides round up: 5x3 has 15 luma bytes and two chroma planes of 3x2, 27 bytes in all.
    const std::size_t chroma = std::size_t((width + 1) / 2) * std::size_t((height + 1) / 2);
    return std::size_t(width) * std::size_t(height) + 2 * chroma;
}

bool parse_y4m_header(std::string_view line, y4m_format& format)
{
    constexpr std::string_view magic = "YUV4MPEG2";
    if (line.size() > max_line || line.substr(0, magic.size()) != magic)
        return false;
    // Filled apart from the caller's format, which stays untouched on failure; without an F field
    // the rate remains 25:1.
    y4m_format parsed;
    std::string_view rest = line.substr(magic.size());
    while (!rest.empty()) {
        if (rest.front() != ' ')
            return false;
        rest.remove_prefix(1);
        const std::string_view field = rest.substr(0, rest.find(' '));
        rest.remove_prefix(field.size());
        // Two spaces in a row or one at the end give an empty field, which has no front character
        // to switch on.
        if (field.empty())
            continue;
        const std::string_view value = field.substr(1);
        switch (field.front()) {
        case 'W':
            if (!parse_int(value, parsed.width))
                return false;
            break;
        case 'H':
            if (!parse_int(value, parsed.height))
                return false;
            break;
        case 'F':
            if (!parse_rate(value, parsed.rate_numerator, parsed.rate_denominator))
                return false;
            break;
        case 'C':
            if (value.substr(0, 3) != "420")
                return false;
            break;
        default: // interlacing, aspect ratio and extensions do not change how frames are read
            break;
        }
    }
    // A missing W or H leaves 0 and is refused here. The upper bound also keeps a picture within
    // 8192 x 8192 x 3/2 = 100,663,296 bytes.
    if (parsed.width < 1 || parsed.width > max_side || parsed.height < 1 || parsed.height > max_side)
        return false;
    format = parsed;
    return true;
}

bool is_y4m_frame_header(std::string_view line)
{
    // "FRAME" may carry parameters after a space; "FRAMES" is refused.
    return line.size() <= max_line && line.substr(0, 5) == "FRAME" && (line.size() == 5 || line[5] == ' ');
}

bool y4m_reader::open(const std::string& path)
{
    file_.open(path, std::ios::binary);
    std::string header;
    if (!file_ || !read_line(header) || !parse_y4m_header(header, format_))
        return false;
    first_frame_ = file_.tellg();
    file_.seekg(0, std::ios::end);
    const std::streamoff frames = file_.tellg() - first_frame_;
    file_.seekg(first_frame_);
    if (frames >= 0 && frames <= held_clip_size) {
        std::string held(std::size_t(frames), '\0');
        if (file_.read(held.data(), frames)) {
            memory_.str(std::move(held));
            in_ = &memory_;
            // The held copy begins after the header, so rewinding goes to 0 rather than to the
            // file's offset.
            first_frame_ = 0;
            file_.close();
        } else {
            // A short read leaves the stream failed; clearing it and seeking back lets the clip
            // play from the file instead.
            file_.clear();
            file_.seekg(first_frame_);
        }
    }
    return true;
}

bool y4m_reader::read_line(std::string& line)
{
    line.clear();
    char c;
    while (in_->get(c)) {
        if (c == '\n')
            return true;
        // Tested after the line feed, so a line of exactly 1024 characters still passes.
        if (line.size() == max_line)
            return false;
        line += c;
    }
    return false;
}

bool y4m_reader::read_frame(std::vector<unsigned char>& picture)
{
    std::string line;
    if (!read_line(line) || !is_y4m_frame_header(line))
        return false;
    picture.resize(format_.frame_size());
    return bool(in_->read(reinterpret_cast<char*>(picture.data()), std::streamsize(picture.size())));
}

bool y4m_reader::read(std::vector<unsigned char>& picture)
{
    if (read_frame(picture))
        return true;
    // At the end (or at a damaged frame): start from the first frame again, once.
    in_->clear();
    // The seek works only because the failed state was cleared first. With a damaged frame midway,
    // the frames after it are not reached.
    in_->seekg(first_frame_);
    return read_frame(picture);
}

} // namespace vidbase
