#include "audio/tags/id3v1_genres.h"

namespace sorvin {

// The published list, except eight names this program has always spelled its own way
// (22, 40, 46, 47, 67, 104, 118, 123), and 133 under the name the list carries today; files store only
// the index.
const std::array<const char*, kId3v1GenreCount> Id3v1Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",             // 0
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",                            // 8
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death metal", "Pranks",        // 16
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",  // 24
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",          // 32
    "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental pop",                // 40
    "Instrumental rock",                                                                           // 47
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",     // 48
    "Dream",                                                                                       // 55
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",  // 56
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer",       // 64
    "Lo-Fi",                                                                                       // 71
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",    // 72
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",      // 80
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",    // 88
    "Symphonic Rock", "Slow Rock",                                                                 // 94
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",     // 96
    "Chamber music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",        // 104
    "Slow Jam",                                                                                    // 111
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic soul", "Freestyle",   // 112
    "Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa",             // 120
    "Drum & Bass",                                                                                 // 127
    "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Afro-Punk", "Polsk Punk", "Beat",     // 128
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",   // 136
    "Christian Rock", "Merengue", "Salsa",                                                         // 141
    "Thrash Metal", "Anime", "JPop", "Synthpop",                                                   // 144
};

}  // namespace sorvin
