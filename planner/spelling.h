// Spellings that mean the same word: Hindi word forms in both scripts, and
// Devanagari written out in Latin letters for comparing names.
#pragma once

#include <string>
#include <string_view>

namespace hisabot::planner {

// One lower-cased word in the form the word tables are compared in: Devanagari
// without nukta, chandrabindu as anusvara, a nasal before a consonant as
// anusvara, and no plural or oblique ending (ग्राहकों -> ग्राहक, पार्टियों ->
// पार्टी); Latin with long vowels written once (hisaab, khareed), "-iyon" and
// "-on" plurals cut (partiyon, dukaandaron) and a closing "y" as "i" (party,
// inventory).
// Words holding digits stay as written.
std::u32string foldWordForm(std::u32string word);

// A word as plain Latin letters for comparing names across scripts: Devanagari
// transliterated (शर्मा -> sharma, श and ष alike as sh), then spellings that
// sound alike folded: w as v, c, ck and q as k, z as j, ph as f, long vowels
// and doubled letters once, a closing y as i.
std::string latinKey(std::string_view word);

}  // namespace hisabot::planner
