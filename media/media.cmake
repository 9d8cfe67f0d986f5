# The media layer: FFmpeg's libraries wrapped once (decoding, resampling, probing).
