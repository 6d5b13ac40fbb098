/* A libavcodec.so.59 that is not FFmpeg's: it opens, but offers none of the functions the engine calls. */
int velmora_not_a_decoder_library = 1;
