// What ffprobe reads of a recording's video stream, for tests of the recorders.
#pragma once

#include <cstdio>
#include <string>

namespace parlane_test {

// "codec,width,height,frames" of the file's first video stream, or ffprobe's complaint.
inline std::string probe_video(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace parlane_test
