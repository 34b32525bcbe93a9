/* Error numbers of the qvavi_* and qvraw_* functions. 0 is success. */
#ifndef QVERRORS_H
#define QVERRORS_H

#define QV_SUCCESS 0u

/* Shared by both families. */
#define QV_ERR_NO_MEMORY 302u /* an object could not be made (qvavi: or the AVI file created) */
#define QV_ERR_INVALID_PARAMETER 304u /* null pointer, bad event number, value unset, long name */
#define QV_ERR_INVALID_ID 306u        /* no recorder or raw file under this id */
#define QV_ERR_INVALID_VALUE 314u /* out of range (quality, rate, raw geometry), empty raw path */

/* qvavi_* only. */
#define QV_ERR_AVI_FILE 301u      /* no file name or none open, or the headers not updated */
#define QV_ERR_AVI_HEADER 303u    /* stream format and header not accepted */
#define QV_ERR_COMPRESS 307u      /* the JPEG step failed, or a frame hand-off threw */
#define QV_ERR_RECORDING 309u     /* not while recording or a file is open, or once a frame is in */
#define QV_ERR_NOT_RECORDING 310u /* stop while not recording */
#define QV_ERR_BUFFER 315u        /* frame buffer cannot be allocated */
#define QV_ERR_COLOUR_MODE 316u   /* colour mode other than 0, 1, 6 and 11 */
#define QV_ERR_FRAME_REFUSED 317u /* the previous frame is still being processed */
#define QV_ERR_IMAGE_SIZE 318u    /* width under 16 or not a multiple of 8; height under 16 */
#define QV_ERR_POSITION 319u      /* negative start position or line padding */
#define QV_ERR_CAMERA 320u        /* the camera driver rejected the camera handle */
#define QV_ERR_NO_FREE_SLOT 305u  /* all 48 recorders in use */

/* qvraw_* only. */
#define QV_ERR_EXCEPTION 322u     /* an exception ended the call */
#define QV_ERR_INTERNAL 323u      /* no file manager, or an unknown internal result */
#define QV_ERR_FILE_MODE 324u     /* not allowed in the object's mode, or while its file is open */
#define QV_ERR_FILE_NOT_OPEN 325u /* no file open, or it failed to open */
#define QV_ERR_FILE_WRITE \
    326u /* a write fell short; the file was cut back to its last whole block */
#define QV_ERR_FILE_READ 327u /* no further frame, or a bad or short record */
#define QV_ERR_FILE_SEEK 328u /* the frame's position cannot be reached */

#endif /* QVERRORS_H */
