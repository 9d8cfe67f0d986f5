# The listening layer: speech activity from microphones, camera alignment.
