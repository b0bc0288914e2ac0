/*
 * Weighs a model's memory need against one memory reading and words the outcome for the user. The
 * need is weights plus context memory plus a fixed allowance; makeFit compares it with what is
 * free and stores the figures and the verdict in a Fit. Fit::message later builds its text from
 * those stored figures and takes no new reading. Sums of byte counts saturate, so an absurdly
 * large size stays a huge need instead of wrapping to a negative one that would seem to fit.
 */
#include "assistant/LLMGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/Fmt.h"

namespace ostrilan::LLMGuard {
namespace {

// An addition can overflow only when both operands have the same sign, so the sign of b alone
// tells which limit was passed.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Overflow gives the maximum whatever the signs, so this suits factors whose product is not
// negative.
int64_t saturatingMultiply(int64_t a, int64_t b) {
    int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<int64_t>::max();
    return product;
}

// "0 MB" for zero or less.
std::string memoryText(int64_t bytes) {
    return Fmt::memory(bytes);
}

} // namespace

std::string toString(Fit::Verdict verdict) {
    switch (verdict) {
    case Fit::Verdict::loaded:
        return "loaded";
    case Fit::Verdict::fits:
        return "fits";
    case Fit::Verdict::tight:
        return "tight";
    case Fit::Verdict::tooBig:
        return "tooBig";
    }
    return "fits";
}

Fit makeFit(const OllamaModel& model, const std::optional<OllamaModelShape>& shape,
            const std::vector<OllamaLoadedModel>& loaded, const ServerFigures& figures,
            const MemorySnapshot& memory, std::optional<int64_t> gpuBudget) {
    Fit fit;
    fit.model = model.name;
    fit.weights = model.size;
    // Without a known shape the context memory is estimated from the file size: a 4 GB model at a
    // context of 4096 gives 4 * 30,000 * 4096 = 491,520,000 bytes for one request.
    int64_t perRequest =
        shape ? shape->kvCacheBytes(figures.context, figures.cacheType)
              : truncatedToInt64(double(model.size) / 1'000'000'000.0 * 30'000.0 * double(figures.context));
    fit.kvCache = saturatingMultiply(perRequest, std::max<int64_t>(figures.parallel, 1));
    fit.required = saturatingAdd(saturatingAdd(fit.weights, fit.kvCache), fixedAllowance);
    fit.available = memory.freeNow();
    fit.total = memory.physical;

    const bool isLoaded = std::any_of(loaded.begin(), loaded.end(),
                                      [&](const OllamaLoadedModel& m) { return m.name == model.name; });
    // The order matters. A loaded model already occupies its memory, so comparing it with what is
    // free would count it twice. Example: 5 GB required, 4 GB free and 6 GB of app memory. 4 is
    // below 5 + 1.5, so it does not fit; 4 + 0.25 * 6 = 5.5 reaches 5, so it is tight, or tooBig
    // when pressure is critical.
    if (isLoaded)
        fit.verdict = Fit::Verdict::loaded;
    else if (fit.available >= saturatingAdd(fit.required, roomForApps))
        fit.verdict = Fit::Verdict::fits;
    else if (saturatingAdd(fit.available, truncatedToInt64(0.25 * double(memory.appMemory))) < fit.required)
        fit.verdict = Fit::Verdict::tooBig;
    else if (memory.pressure == MemoryPressure::critical)
        fit.verdict = Fit::Verdict::tooBig;
    else
        fit.verdict = Fit::Verdict::tight;
    // Independent of the verdict, so even a model that fits can carry it; an unknown GPU budget
    // counts as no spill.
    fit.spillsToCPU = gpuBudget && *gpuBudget < fit.required;
    return fit;
}

std::string Fit::message() const {
    std::string text;
    switch (verdict) {
    case Verdict::loaded:
        text = "Already in memory, using about " + memoryText(required) + ".";
        break;
    case Verdict::fits:
        text = "Needs about " + memoryText(required) + "; " + memoryText(available) + " is free right now.";
        break;
    case Verdict::tight:
        text = "Needs about " + memoryText(required) + " but only " + memoryText(available) +
               " is free. The system will squeeze other apps to make room, so expect slowdowns.";
        break;
    case Verdict::tooBig:
        if (exceedsComputer()) {
            text = "Needs about " + memoryText(required) + ", more memory than this computer has (" +
                   memoryText(total) + "), so it can't run here. Choose a smaller model.";
            break;
        }
        // With 8 GB required and 3 GB free, the amount to free is 8 + 1.5 - 3 = 6.5 GB, which is
        // exactly what would lift the verdict to fits.
        text = "Needs about " + memoryText(required) + " but only " + memoryText(available) +
               " is free. Loading it now would push your apps into swap and can freeze the computer. Free up "
               "about " +
               memoryText(saturatingAdd(required, roomForApps) - available) +
               " first: what it needs, plus room for your apps.";
        break;
    }
    if (spillsToCPU)
        text += " It's also bigger than what the GPU can use, so part of it would run on the CPU: slow, hot, "
                "and fans at full speed.";
    return text;
}

} // namespace ostrilan::LLMGuard
