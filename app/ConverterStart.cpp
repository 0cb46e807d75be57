#include "ConverterStart.h"

#include <system_error>

#include "BaseConvert.h"

ConverterStart::ConverterStart(CBaseConvert& convert) : m_convert(convert) {
    try {
        m_thread = std::thread(&ConverterStart::Run, this);
    } catch (const std::system_error&) {
        // No thread to be had: the converter is left unstarted, which GetProgress reports as failed.
        m_bFinished.store(true, std::memory_order_release);
    }
}

ConverterStart::~ConverterStart() {
    if (!m_thread.joinable()) return;
    // A finished Start stands: the converter goes on playing (and resumes) as started.
    if (!Finished()) m_convert.Cancel();
    m_thread.join();
}

void ConverterStart::Run() noexcept {
    try {
        m_convert.Start();  // a failure shows through GetProgress
    } catch (...) {
        // Start has set the error flag, or left the converter without a player: GetProgress reports -1.
    }
    m_bFinished.store(true, std::memory_order_release);
}
