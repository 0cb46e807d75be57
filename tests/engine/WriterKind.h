// The three container writers, made by name, for tests that run the same case through each of them.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "BaseConvert.h"

struct WriterKind {
    const char* name;
    const char* extension;  // with its dot
    std::unique_ptr<CBaseConvert> (*make)(const wchar_t* source, const wchar_t* output);
};

std::vector<WriterKind> AllWriters();

// Starts the converter, polls until the end or a failure, deletes it; returns the last progress (-1 when
// Start failed).
int RunToEnd(std::unique_ptr<CBaseConvert> convert);

// RunToEnd with the writer's converter for these paths.
int Convert(const WriterKind& writer, const std::filesystem::path& source,
            const std::filesystem::path& output);
