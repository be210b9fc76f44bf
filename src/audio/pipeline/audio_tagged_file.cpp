// The tagged reader and writer bases: they own their tag containers for their whole life.
#include "audio/pipeline/apev2_tags.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "audio/pipeline/common_tags.h"
#include "audio/pipeline/id3v1_tags.h"
#include "audio/pipeline/id3v2_tags.h"

namespace sorvin {

// Every container, the common tags included, exists from construction, so the accessors can
// dereference without null checks.
TAudioTaggedFileIn::TAudioTaggedFileIn()
    : FId3v1Tags(std::make_unique<TId3v1Tags>()),
      FId3v2Tags(std::make_unique<TId3v2Tags>()),
      FAPEv2Tags(std::make_unique<TAPEv2Tags>()),
      FCommonTags(std::make_unique<TCommonTags>()) {}

TAudioTaggedFileIn::~TAudioTaggedFileIn() = default;

// All three containers exist for the writer's whole life, so the reference accessors never see
// null.
TAudioTaggedFileOut::TAudioTaggedFileOut()
    : FId3v1Tags(std::make_unique<TId3v1Tags>()),
      FId3v2Tags(std::make_unique<TId3v2Tags>()),
      FAPEv2Tags(std::make_unique<TAPEv2Tags>()) {}

TAudioTaggedFileOut::~TAudioTaggedFileOut() = default;

// Assign copies the given tags into the owned container; the caller keeps its object.
void TAudioTaggedFileOut::Id3v1Tags(const TId3v1Tags& value) { FId3v1Tags->Assign(value); }
void TAudioTaggedFileOut::Id3v2Tags(const TId3v2Tags& value) { FId3v2Tags->Assign(value); }
void TAudioTaggedFileOut::APEv2Tags(const TAPEv2Tags& value) { FAPEv2Tags->Assign(value); }

}  // namespace sorvin
